// A GtkTreeModel over a folder's item list. The model holds no rows of its own: an iterator is
// a position, and the view's cells read the row at that position from the list, which reads
// its pages from the store as they are first drawn. With the view in fixed-height mode only
// the rows on screen are ever asked for.
#include "client_windows/windows_internal.h"

namespace quillora::client_windows {
namespace {

// The list is a raw pointer because GObject allocates the instance as plain memory and runs no C++
// constructor or destructor: MakeItemListModel stores it and Finalize deletes it. The parent must
// stay the first member, or the casts between GObject, GtkTreeModel and this struct break.
struct ItemListModel {
  GObject parent;
  pim::ItemList* list;
  gint stamp;
};

struct ItemListModelClass {
  GObjectClass parent_class;
};

void InitInterface(GtkTreeModelIface* iface);

// The macro generates item_list_model_get_type and item_list_model_parent_class, and finds the
// class and instance init functions by their names, so these must keep the same prefix.
G_DEFINE_TYPE_WITH_CODE(ItemListModel, item_list_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, InitInterface))

ItemListModel* Self(GtkTreeModel* model) { return reinterpret_cast<ItemListModel*>(model); }

long Count(GtkTreeModel* model) { return Self(model)->list->Count(); }

void Finalize(GObject* object) {
  delete reinterpret_cast<ItemListModel*>(object)->list;
  G_OBJECT_CLASS(item_list_model_parent_class)->finalize(object);
}

void item_list_model_class_init(ItemListModelClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
}

// Runs inside g_object_new, before MakeItemListModel sets the list. Count reads the list
// unchecked, so the model must not be queried in between.
void item_list_model_init(ItemListModel* self) {
  self->list = nullptr;
  self->stamp = g_random_int();
}

// Every iterator the model hands out is filled here, so stepping and lookup share one range check.
// With three rows, IterNext from row 2 asks for 3 and IterPrevious from row 0 asks for -1; both
// get stamp 0 and false. An empty list refuses even row 0.
bool SetIter(GtkTreeModel* model, GtkTreeIter* iter, long position) {
  if (position < 0 || position >= Count(model)) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = Self(model)->stamp;
  iter->user_data = GINT_TO_POINTER(static_cast<gint>(position));
  return true;
}

// Iterators can persist because they hold a row number, not a pointer into a page of the list.
GtkTreeModelFlags GetFlags(GtkTreeModel*) {
  return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
}
gint GetNColumns(GtkTreeModel*) { return 1; }
GType GetColumnType(GtkTreeModel*, gint) { return G_TYPE_STRING; }

gboolean GetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  return SetIter(model, iter, gtk_tree_path_get_indices(path)[0]);
}

GtkTreePath* GetPath(GtkTreeModel*, GtkTreeIter* iter) {
  return gtk_tree_path_new_from_indices(GPOINTER_TO_INT(iter->user_data), -1);
}

// GTK passes an uninitialised value, so it is given its type first. The string is copied into it,
// so the row reference is needed only during this call.
void GetValue(GtkTreeModel* model, GtkTreeIter* iter, gint, GValue* value) {
  g_value_init(value, G_TYPE_STRING);
  const auto& row = Self(model)->list->Row(GPOINTER_TO_INT(iter->user_data));
  g_value_set_string(value, row.entry_id.c_str());
}

gboolean IterNext(GtkTreeModel* model, GtkTreeIter* iter) {
  return SetIter(model, iter, GPOINTER_TO_INT(iter->user_data) + 1);
}
gboolean IterPrevious(GtkTreeModel* model, GtkTreeIter* iter) {
  return SetIter(model, iter, GPOINTER_TO_INT(iter->user_data) - 1);
}
gboolean IterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  if (parent) return FALSE;
  return SetIter(model, iter, 0);
}
gboolean IterHasChild(GtkTreeModel*, GtkTreeIter*) { return FALSE; }
// A null iterator stands for the root, whose children are the rows; a row itself has none.
gint IterNChildren(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter ? 0 : static_cast<gint>(Count(model));
}
gboolean IterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  if (parent) return FALSE;
  return SetIter(model, iter, n);
}
gboolean IterParent(GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) { return FALSE; }

void InitInterface(GtkTreeModelIface* iface) {
  iface->get_flags = GetFlags;
  iface->get_n_columns = GetNColumns;
  iface->get_column_type = GetColumnType;
  iface->get_iter = GetIter;
  iface->get_path = GetPath;
  iface->get_value = GetValue;
  iface->iter_next = IterNext;
  iface->iter_previous = IterPrevious;
  iface->iter_children = IterChildren;
  iface->iter_has_child = IterHasChild;
  iface->iter_n_children = IterNChildren;
  iface->iter_nth_child = IterNthChild;
  iface->iter_parent = IterParent;
}

}  // namespace

// The object takes over the list, and the caller owns the one reference returned.
GtkTreeModel* MakeItemListModel(std::unique_ptr<pim::ItemList> list) {
  auto* model = static_cast<ItemListModel*>(g_object_new(item_list_model_get_type(), nullptr));
  model->list = list.release();
  return GTK_TREE_MODEL(model);
}

// The reference is good only while the model lives, since Finalize deletes the list.
pim::ItemList& ItemListOf(GtkTreeModel* model) { return *Self(model)->list; }

long ItemListPosition(GtkTreeIter* iter) { return GPOINTER_TO_INT(iter->user_data); }

}  // namespace quillora::client_windows
