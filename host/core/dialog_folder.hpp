// Where an open or save dialog starts: in the folder of the path picked last in this run (by
// either dialog), else in the user's pictures folder for opening or documents folder for
// saving, else in the home folder, else at the file system's root. Never in the working
// folder, which GTK would take and which after `make run` is the source tree.
#pragma once

#include <string>

namespace mosavel {

enum class DialogKind { open, save };

// The places a dialog may start in, each as the system gave it; empty when unknown.
struct DialogPlaces {
  std::string lastPicked;  // a file path
  std::string pictures;
  std::string documents;
  std::string home;
};

// Takes only an absolute path of a folder that exists now; any other place is passed over.
std::string dialogStartFolder(DialogKind kind, const DialogPlaces& places);

}  // namespace mosavel
