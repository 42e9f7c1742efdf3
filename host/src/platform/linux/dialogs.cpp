#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>

namespace ambrel::platform {
namespace {

GtkWindow* mainWindow() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL) {
      found = GTK_WINDOW(w->data);
      break;
    }
  }
  g_list_free(windows);
  return found;
}

void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

template <typename Done>
struct Pending {
  Done done;
};

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    out.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return out;
}

}  // namespace

void showOpenDialog(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
  const GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = !options.title.empty() ? options.title.c_str() : (options.directory ? "Choose a folder" : "Open");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, mainWindow(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (!options.directory) addFilters(chooser, options.filters);
  if (!options.defaultPath.empty()) {
    if (std::filesystem::is_directory(options.defaultPath)) gtk_file_chooser_set_current_folder(chooser, options.defaultPath.c_str());
    else gtk_file_chooser_set_filename(chooser, options.defaultPath.c_str());
  }
  auto* pending = new Pending<std::function<void(std::vector<std::string>)>>{std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending<std::function<void(std::vector<std::string>)>>> p(
        static_cast<Pending<std::function<void(std::vector<std::string>)>>*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) paths = chosenPaths(GTK_FILE_CHOOSER(dialog));
    g_object_unref(dialog);
    p->done(std::move(paths));
  }), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void showSaveDialog(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(),
                                                             mainWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  addFilters(chooser, options.filters);
  if (!options.defaultPath.empty()) {
    const std::filesystem::path p(options.defaultPath);
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  auto* pending = new Pending<std::function<void(std::optional<std::string>)>>{std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending<std::function<void(std::optional<std::string>)>>> p(
        static_cast<Pending<std::function<void(std::optional<std::string>)>>*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        path = name;
        g_free(name);
      }
    }
    g_object_unref(dialog);
    p->done(std::move(path));
  }), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void showMessageDialog(const MessageDialogOptions& options, std::function<void()> done) {
  const GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                              : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                     : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(mainWindow(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.okLabel.empty() ? "OK" : options.okLabel.c_str(), GTK_RESPONSE_OK);
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  auto* pending = new Pending<std::function<void()>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
    std::unique_ptr<Pending<std::function<void()>>> p(static_cast<Pending<std::function<void()>>*>(data));
    gtk_widget_destroy(GTK_WIDGET(d));
    p->done();
  }), pending);
  gtk_widget_show(dialog);
}

}  // namespace ambrel::platform
