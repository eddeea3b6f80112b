#include "file_dialogs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/dialog_folder.hpp"
#include "schemes.hpp"
#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace mosavel {
namespace {

// Destroyed (and so hidden), a dialog sends no further response.
struct DialogDrop {
  void operator()(GtkFileChooserNative* dialog) const {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
  }
};

struct PendingDialog {
  OwedReply owed;
  HostCall call;
  std::unique_ptr<GtkFileChooserNative, DialogDrop> dialog;
};

bool isSave(const PendingDialog& pending) {
  return std::holds_alternative<SaveDialogCall>(pending.call);
}

std::span<const FileFilter> filtersOf(const HostCall& call) {
  if (auto* open = std::get_if<OpenDialogCall>(&call)) return open->filters;
  return std::get<SaveDialogCall>(call).filters;
}

// The page receives the path as JSON text, so it must be UTF-8; any other name could not
// come back to the host unchanged.
void answer(std::unique_ptr<PendingDialog> pending, std::optional<std::string> path) {
  ChannelReply reply;
  {
#ifdef MOSAVEL_TEST_HOOKS
    StarvedScope starved(pending->owed.host(), StarvedStage::dialog, pending->owed.command());
#endif
    if (path && !g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) {
      reply = failureReply(500, "the file name is not valid UTF-8");
    } else {
      reply = pickedPathReply(path, pending->owed.host().picked);
    }
  }
  pending->owed.finish(std::move(reply));
}

void present(const DesktopHost& host, GtkNativeDialog* dialog) {
  gtk_native_dialog_show(dialog);
#ifdef MOSAVEL_TEST_HOOKS
  // The tests type into the real dialog once it is up again.
  if (host.testHooks != nullptr) reportTestEvent("dialog-shown", "{}");
#else
  (void)host;
#endif
}

std::string specialFolder(GUserDirectory directory) {
  const char* folder = g_get_user_special_dir(directory);
  return folder != nullptr ? folder : "";
}

// Left alone, GTK starts in the working folder and forgets the user's last choice.
std::string startFolder(const DesktopHost& host, const HostCall& call) {
  DialogPlaces places{host.picked.last(), specialFolder(G_USER_DIRECTORY_PICTURES),
                      specialFolder(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir()};
  bool save = std::holds_alternative<SaveDialogCall>(call);
  return dialogStartFolder(save ? DialogKind::save : DialogKind::open, places);
}

std::optional<std::string> chosenPath(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return std::nullopt;
  char* path = g_file_get_path(file);
  g_object_unref(file);
  if (path == nullptr) return std::nullopt;
  std::string chosen(path);
  g_free(path);
  return chosen;
}

void onDialogResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  try {
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) path = chosenPath(GTK_FILE_CHOOSER(dialog));
    if (path && isSave(*pending)) {
      std::string completed = withFilterExtension(*path, filtersOf(pending->call));
      // The dialog asked before replacing the name the user typed, not the completed one:
      // show it again on the completed file, in the folder the user chose (a name alone would
      // reopen in the first folder), so that GTK asks about that file.
      if (completed != *path && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
        GFile* file = g_file_new_for_path(completed.c_str());
        gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), file, nullptr);
        g_object_unref(file);
        present(pending.release()->owed.host(), dialog);
        return;
      }
      path = std::move(completed);
    }
    answer(std::move(pending), std::move(path));
  } catch (...) {
    // The owed reply answers as it goes.
  }
}

void addFilters(GtkFileChooser* chooser, std::span<const FileFilter> filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    // Suffixes match without regard to case: "FOTO.JPG" is offered as well.
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_suffix(gtkFilter, extension.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtkFilter);
    g_object_unref(gtkFilter);
  }
}

void showDialog(std::unique_ptr<PendingDialog> pending, const std::string& folder) {
  bool save = isSave(*pending);
  DesktopHost& host = pending->owed.host();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      save ? "Guardar" : "Abrir", host.window,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Guardar" : "_Abrir", "_Cancelar");
  pending->dialog.reset(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  addFilters(chooser, filtersOf(pending->call));
  GFile* start = g_file_new_for_path(folder.c_str());
  gtk_file_chooser_set_current_folder(chooser, start, nullptr);
  g_object_unref(start);
  if (save) {
    const std::string& suggested = std::get<SaveDialogCall>(pending->call).defaultPath;
    std::string name = suggested.substr(suggested.find_last_of('/') + 1);
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), pending.release());
  present(host, GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void runDialog(OwedReply owed, HostCall call) {
  DesktopHost& host = owed.host();
  std::string folder = startFolder(host, call);
  auto pending =
      std::make_unique<PendingDialog>(PendingDialog{std::move(owed), std::move(call), {}});
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) reportDialogStart(pending->call, folder);
  if (host.testHooks != nullptr && !usesRealDialogs(*host.testHooks)) {
    std::optional<std::string> path = scriptedDialogAnswer(*host.testHooks, pending->call);
    if (path && isSave(*pending)) path = withFilterExtension(*path, filtersOf(pending->call));
    answer(std::move(pending), std::move(path));
    return;
  }
#endif
  showDialog(std::move(pending), folder);
}

}  // namespace mosavel
