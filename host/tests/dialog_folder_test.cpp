/*
 * Tests `dialogStartFolder`, which chooses the folder an open or save dialog starts in. It uses
 * the folder of the last picked path when that is absolute and an existing folder, else the
 * pictures folder (open) or the documents folder (save), else home, else "/". `SetUp` builds a
 * temporary home holding both folders, a chosen folder and a plain file. `places` puts a given
 * last pick ahead of those fixed folders. A last test checks that `PickedPaths::last` follows
 * picks made through `pickedPathReply`.
 */
#include "core/dialog_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/channel_request.hpp"
#include "temp_folder.hpp"

namespace mosavel {
namespace {

// A home with its pictures and documents folders, a folder the user chose, and a file.
class DialogFolder : public ::testing::Test {
 protected:
  TempFolder root;
  std::string home = (root.path() / "home").string();
  std::string pictures = home + "/Imágenes";
  std::string documents = home + "/Documentos";
  std::string chosen = home + "/elegida";
  // A file, so a path through it names no folder to start in.
  std::string plainFile = home + "/nota.txt";

  void SetUp() override {
    for (const std::string& folder : {pictures, documents, chosen}) {
      std::filesystem::create_directories(folder);
    }
    root.write("home/nota.txt", "not a folder");
  }

  // Only the last pick varies; the pictures, documents and home folders stay the fixture's.
  DialogPlaces places(std::string lastPicked) const {
    return {std::move(lastPicked), pictures, documents, home};
  }
};

TEST_F(DialogFolder, StartsInTheLastPickedFolderElseTheKindsOwnFolder) {
  struct Case {
    const char* name;
    std::string lastPicked;
    std::string open;
    std::string save;
  };
  // The start folder is the pick's parent, whether or not the file itself exists. A trailing slash
  // makes the folder itself the last name, so its parent (home) is used. A ".." path is kept as
  // written, not resolved. Relative, missing or file parents fall back to the kind's folder.
  const std::vector<Case> cases = {
      {"nothing picked yet", "", pictures, documents},
      {"an opened photo's folder, for both dialogs", chosen + "/foto.png", chosen, chosen},
      {"a save path not written yet", chosen + "/puzle.pdf", chosen, chosen},
      {"a file at the root", "/foto.png", "/", "/"},
      {"a folder that no longer exists", home + "/borrada/foto.png", pictures, documents},
      {"a 'folder' that is a file", plainFile + "/foto.png", pictures, documents},
      {"a relative name", "foto.png", pictures, documents},
      {"a relative path", "elegida/foto.png", pictures, documents},
      {"a path with a trailing slash names its own last name", chosen + "/", home, home},
      {"a folder through ..", chosen + "/../Documentos/puzle.pdf", chosen + "/../Documentos",
       chosen + "/../Documentos"},
      // A NUL would end the path at the system call: there it would name the chosen folder.
      {"a NUL inside", chosen + std::string(1, '\0') + "/otra/foto.png", pictures, documents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogStartFolder(DialogKind::open, places(c.lastPicked)), c.open);
    EXPECT_EQ(dialogStartFolder(DialogKind::save, places(c.lastPicked)), c.save);
  }
}

TEST_F(DialogFolder, FallsBackToTheHomeFolderThenTheRoot) {
  struct Case {
    const char* name;
    DialogPlaces places;
    std::string open;
    std::string save;
  };
  // Trailing slashes are dropped from the fallback folders and from home. Relative, empty or
  // missing folders are skipped, ending at "/" when even home is unusable.
  const std::vector<Case> cases = {
      {"no pictures or documents folder known", {"", "", "", home}, home, home},
      {"both missing on disk", {"", home + "/Fotos", home + "/Docs", home}, home, home},
      {"both set to the home folder itself", {"", home, home, home}, home, home},
      {"both relative", {"", "Imágenes", "Documentos", home}, home, home},
      {"with trailing slashes", {"", pictures + "/", documents + "//", home}, pictures, documents},
      {"one set, the other not", {"", pictures, "", home}, pictures, home},
      {"no usable home either", {"", "", "", root.path() / "nadie"}, "/", "/"},
      {"nothing known at all", {"", "", "", ""}, "/", "/"},
      {"a home given with a trailing slash", {"", "", "", home + "/"}, home, home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogStartFolder(DialogKind::open, c.places), c.open);
    EXPECT_EQ(dialogStartFolder(DialogKind::save, c.places), c.save);
  }
}

// Relative places would resolve against the working folder, the one place never to start in.
TEST_F(DialogFolder, NeverTakesTheWorkingFolder) {
  std::filesystem::path before = std::filesystem::current_path();
  // Here the relative places all name real folders, so only their being relative can explain a "/"
  // result.
  std::filesystem::current_path(home);
  DialogPlaces relative{"elegida/foto.png", "Imágenes", "Documentos", "."};
  std::string open = dialogStartFolder(DialogKind::open, relative);
  std::string save = dialogStartFolder(DialogKind::save, relative);
  // Restored right after the calls, so later tests run in the original folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(open, "/");
  EXPECT_EQ(save, "/");
}

// The dialogs record their picks through their reply; a cancel leaves the last pick standing.
TEST(PickedPaths, RemembersThePathPickedLastByEitherDialog) {
  PickedPaths picked;
  // Before any pick, `last` is empty.
  EXPECT_EQ(picked.last(), "");
  pickedPathReply("/home/ana/fotos/playa.png", picked);
  EXPECT_EQ(picked.last(), "/home/ana/fotos/playa.png");
  pickedPathReply("/home/ana/puzles/playa-puzle.pdf", picked);
  // A cancel records nothing, so the save path picked before stays last.
  pickedPathReply(std::nullopt, picked);
  EXPECT_EQ(picked.last(), "/home/ana/puzles/playa-puzle.pdf");
  pickedPathReply("/home/ana/fotos/playa.png", picked);
  EXPECT_EQ(picked.last(), "/home/ana/fotos/playa.png");
}

}  // namespace
}  // namespace mosavel
