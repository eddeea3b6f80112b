#include "toolkit_windows.hpp"

#include <string_view>

#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace mosavel {
namespace {

void refused([[maybe_unused]] const DesktopHost& host, [[maybe_unused]] std::string_view kind,
             [[maybe_unused]] std::string_view detail = "") {
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) reportRefusal(kind, detail);
#endif
}

// The page's context menu (open link, download) never shows, and window.print() returns at
// once instead of opening GTK's print dialog, which would hold the page until closed.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "context-menu");
  return TRUE;
}

gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "print");
  return TRUE;
}

// Files reach the page through the host's dialogs only, which hand it the picked paths.
gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "file-chooser");
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean onColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "color-chooser");
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// A <select>'s list would open as a popup beside the page.
gboolean onOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "option-menu");
  webkit_option_menu_close(menu);
  return TRUE;
}

// A title attribute, or a file input's own text, would show in a tooltip window. GTK asks only
// while the web view has a tooltip to show.
gboolean onQueryTooltip(GtkWidget* view, int, int, gboolean, GtkTooltip*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "tooltip");
  // Before the web view's own handler, which would fill the tooltip in and show it.
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

// WebKit shows these as popups of its own, with no signal to answer: the pickers of the date
// and time inputs, a datalist's suggestions and the bubbles of form validation. The page uses
// none of them; without them the inputs are text fields and forms are not checked.
constexpr std::string_view popupFeatures[] = {
    "InputTypeDate",
    "InputTypeDateTimeLocal",
    "InputTypeMonth",
    "InputTypeTime",
    "InputTypeWeek",
    "DataListElement",
    "InteractiveFormValidation",
};

void turnOffPopupFeatures(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (std::string_view name : popupFeatures) {
      if (name == webkit_feature_get_identifier(feature)) {
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
      }
    }
  }
  webkit_feature_list_unref(features);
}

// WebKit reads each key's editing command from a GtkTextView of its own that is in no window,
// before the page sees the key. That text view acts on some keys itself: these open its
// Cut/Copy/Paste menu or its emoji chooser beside the window, past the context-menu signal,
// and F7 (its cursor's visibility) ends the program on a GTK assertion, as the text view has
// no window to blink in. GTK offers no way to reach it, so these keys stop at the web view;
// the page uses none.
struct TextViewKey {
  const char* trigger;
  const char* kind;
};
constexpr TextViewKey textViewOwnKeys[] = {
    {"<Shift>F10", "edit-menu"},          {"Menu", "edit-menu"},
    {"<Control>period", "emoji-chooser"}, {"<Control>semicolon", "emoji-chooser"},
    {"F7", "cursor-visibility"},
};

gboolean onTextViewOwnKey(GtkWidget*, GVariant* key, gpointer data) {
  const char* trigger = nullptr;
  const char* kind = nullptr;
  g_variant_get(key, "(&s&s)", &trigger, &kind);
  refused(*static_cast<DesktopHost*>(data), kind, trigger);
  return TRUE;
}

void stopTextViewOwnKeys(DesktopHost& host, WebKitWebView* view) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  for (const TextViewKey& key : textViewOwnKeys) {
    GtkShortcut* shortcut = gtk_shortcut_new_with_arguments(
        gtk_shortcut_trigger_parse_string(key.trigger),
        gtk_callback_action_new(onTextViewOwnKey, &host, nullptr), "(ss)", key.trigger, key.kind);
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller), shortcut);
  }
  gtk_widget_add_controller(GTK_WIDGET(view), controller);
}

// Ctrl+Shift+I and Ctrl+Shift+D, where the user's settings enable them (Debian's do).
gboolean onEnableDebugging(GtkWindow* window, gboolean, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "inspector");
  // The signal has no accumulator: GTK's own handler would still run after this one.
  g_signal_stop_emission_by_name(window, "enable-debugging");
  return TRUE;
}

void onToplevelsChanged(GListModel* toplevels, guint position, guint, guint added, gpointer data) {
  for (guint i = position; i < position + added; ++i) {
    GObject* window = G_OBJECT(g_list_model_get_item(toplevels, i));
    g_signal_connect(window, "enable-debugging", G_CALLBACK(onEnableDebugging), data);
    g_object_unref(window);
  }
}

}  // namespace

void refuseInspector(DesktopHost& host) {
  // GTK's file dialogs are windows of the process too, out of the host's reach otherwise.
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(onToplevelsChanged),
                   &host);
}

void refuseToolkitWindows(DesktopHost& host, WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &host);
  g_signal_connect(view, "print", G_CALLBACK(onPrint), &host);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), &host);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(onColorChooser), &host);
  g_signal_connect(view, "show-option-menu", G_CALLBACK(onOptionMenu), &host);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(onQueryTooltip), &host);
  turnOffPopupFeatures(webkit_web_view_get_settings(view));
  stopTextViewOwnKeys(host, view);
}

}  // namespace mosavel
