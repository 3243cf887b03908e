// Small helpers for the windows' widgets: menus with keys, buttons, questions, a folder chooser,
// and signals that call C++ functions.
#include <atk/atk.h>

#include "client_windows/windows_internal.h"

namespace quillora::client_windows {
namespace {

// Connected swapped: the function comes first, whatever the signal's own arguments. Nothing may
// be thrown through GTK's C frames, so what escapes the function is dropped here.
void CallFunction(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    g_warning("%s", e.what());
  }
}
void DropFunction(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

// Adds the folders below a folder of the client to a tree store, with their objects kept in
// a list beside it (the row holds the position in the list).
void AddFolders(GtkTreeStore* store, GtkTreeIter* parent, const pim::FoldersPtr& folders,
                std::vector<pim::FolderPtr>& objects, int depth) {
  if (!folders || depth > 32) return;
  long count = folders->Count();
  for (long i = 1; i <= count; ++i) {
    pim::FolderPtr folder = folders->Item(i);
    if (!folder) continue;
    GtkTreeIter iter;
    gtk_tree_store_append(store, &iter, parent);
    gtk_tree_store_set(store, &iter, 0, OneLineText(folder->Name(), 120).c_str(), 1,
                       static_cast<gint>(objects.size()), -1);
    objects.push_back(folder);
    AddFolders(store, &iter, folder->Folders(), objects, depth + 1);
  }
}

// An action of a button or menu item, run from the main loop once the click's own handling has
// returned: an action may ask a question in a loop of its own, and the caller of the click (a
// screen reader's request, most of all) must not wait for the person's answer. The action is
// dropped when its widget went meanwhile (its window closed).
struct Deferred {
  GWeakRef widget;
  std::function<void()> action;
};

void Defer(GtkWidget* widget, const std::function<void()>& action) {
  auto* deferred = new Deferred{{}, action};
  g_weak_ref_init(&deferred->widget, widget);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<Deferred*>(data);
        if (GObject* alive = static_cast<GObject*>(g_weak_ref_get(&deferred->widget))) {
          try {
            deferred->action();
          } catch (const std::exception& e) {
            g_warning("%s", e.what());
          }
          g_object_unref(alive);
        }
        g_weak_ref_clear(&deferred->widget);
        delete deferred;
        return G_SOURCE_REMOVE;
      },
      deferred);
}

}  // namespace

void On(gpointer object, const char* signal, std::function<void()> function) {
  g_signal_connect_data(object, signal, G_CALLBACK(CallFunction),
                        new std::function<void()>(std::move(function)), DropFunction,
                        G_CONNECT_SWAPPED);
}

void Name(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

GtkWidget* Menu(GtkWidget* bar, const char* label) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

GtkWidget* MenuItem(GtkWidget* menu, GtkAccelGroup* keys, const char* label, const char* key,
                    std::function<void()> action) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key && *key) {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(key, &keyval, &mods);
    if (keyval) {
      gtk_widget_add_accelerator(item, "activate", keys, keyval, mods, GTK_ACCEL_VISIBLE);
    }
  }
  On(item, "activate", [item, action = std::move(action)] { Defer(item, action); });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* Button(const char* label, std::function<void()> action) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  On(button, "clicked", [button, action = std::move(action)] { Defer(button, action); });
  return button;
}

int Ask(GtkWindow* parent, const std::string& text,
        const std::vector<std::pair<const char*, int>>& buttons) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  for (const auto& [label, response] : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label, response);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillora Mail");
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

void Tell(GtkWindow* parent, const std::string& text, bool error) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                             GTK_BUTTONS_OK, "%s", OneLineText(text, 600).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillora Mail");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

pim::FolderPtr ChooseFolder(GtkWindow* parent, pim::NameSpace& ns, const char* title) {
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(title, parent, GTK_DIALOG_MODAL, "_Cancel", GTK_RESPONSE_CANCEL,
                                  "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 320, 400);
  GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT);
  std::vector<pim::FolderPtr> folders;
  AddFolders(store, nullptr, ns.Folders(), folders, 0);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  Name(view, "Folders");
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Folder",
                                              gtk_cell_renderer_text_new(), "text", 0, nullptr);
  gtk_tree_view_expand_all(GTK_TREE_VIEW(view));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), scroll, TRUE, TRUE,
                     0);
  gtk_widget_show_all(dialog);
  pim::FolderPtr chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &model,
                                        &iter)) {
      gint at = 0;
      gtk_tree_model_get(model, &iter, 1, &at, -1);
      if (at >= 0 && static_cast<size_t>(at) < folders.size()) chosen = folders[at];
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace quillora::client_windows
