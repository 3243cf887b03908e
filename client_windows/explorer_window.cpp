// An explorer on the desktop: the folder tree with unread counts, the current folder's item
// list (sorted by a column, searched), and a reading pane for the item chosen in the list.
#include <vector>

#include "client_windows/item_text.h"
#include "client_windows/windows_internal.h"

namespace quillora::client_windows {
namespace {

// The reading pane shows the start of a long text; the item's window shows it whole.
constexpr size_t kPaneBytes = 256 * 1024;
// Passes between two readings of the folders' unread counts.
constexpr int kCountPasses = 20;

// Mirrors one open explorer of the client. Desktop::Sync calls Follow at each pass, which compares
// the client's state with what is shown; a difference in folder or item count leads to Reload,
// which alone replaces the list's model. Menu and list actions change the client through the
// object model first and then call Reload or Follow themselves, so the person sees the result
// without waiting for a pass.
class ExplorerWindow : public ClientWindow {
 public:
  // The base class takes the desktop name before the explorer pointer is moved into explorer_. The
  // search field, status label, tree and list must all exist before Follow runs at the end,
  // because its Reload reads the search text and writes to the others.
  ExplorerWindow(Desktop& desktop, pim::ExplorerPtr explorer)
      : ClientWindow(desktop, explorer->DesktopName()), explorer_(std::move(explorer)) {
    gint64 started = g_get_monotonic_time();
    gtk_window_set_default_size(window(), 900, 600);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_box_pack_start(GTK_BOX(box), MakeMenus(), FALSE, FALSE, 0);

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
    search_ = gtk_search_entry_new();
    Name(search_, "Search");
    gtk_entry_set_placeholder_text(
        GTK_ENTRY(search_), "Search this folder (words, or a filter such as [UnRead] = True)");
    // GtkSearchEntry raises search-changed a moment after the typing pauses, so a quickly typed
    // word reads the folder once and not once a letter.
    On(search_, "search-changed", [this] { Reload(); });
    gtk_box_pack_start(GTK_BOX(bar), search_, TRUE, TRUE, 0);
    status_ = gtk_label_new("");
    Name(status_, "Status");
    gtk_box_pack_start(GTK_BOX(bar), status_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

    GtkWidget* panes = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(box), panes, TRUE, TRUE, 0);
    gtk_paned_pack1(GTK_PANED(panes), MakeFolderTree(), FALSE, TRUE);
    GtkWidget* right = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_paned_pack2(GTK_PANED(panes), right, TRUE, TRUE);
    gtk_paned_set_position(GTK_PANED(panes), 200);
    gtk_paned_pack1(GTK_PANED(right), MakeList(), TRUE, TRUE);
    pane_ = gtk_text_view_new();
    Name(pane_, "Reading pane");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(pane_), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(pane_), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(pane_), 6);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), pane_);
    gtk_paned_pack2(GTK_PANED(right), scroll, TRUE, TRUE);
    gtk_paned_set_position(GTK_PANED(right), 320);

    // Fills the first screen now instead of at the next pass. A false result is not needed here:
    // Sync asks again and drops the window then.
    Follow();
    // Does nothing unless QUILLORA_DESKTOP_TIMES is set. The time was taken at the top of the
    // constructor, so the figure covers building the widgets and reading the first list as well as
    // drawing.
    AfterFirstDraw(list_, [this, started] { NoteFirstScreen("explorer", title(), started); });
    gtk_widget_show_all(window_);
  }

  // False means the client's explorer has closed, and Sync then destroys this window. An exception
  // is caught by Sync, which keeps the window and tries again at its next pass; the constructor
  // and FolderChosen also call this.
  bool Follow() override {
    if (!explorer_->IsOpen()) return false;
    pim::FolderPtr folder = explorer_->CurrentFolder();
    std::string id = folder ? folder->EntryID() : "";
    // A new folder drops the old sort, since its property may not suit the new items; with sort_
    // empty, Reload picks the default again.
    if (id != folder_id_) {
      folder_ = folder;
      folder_id_ = id;
      sort_.clear();
      descending_ = false;
      SelectFolderInTree();
      Reload();
    } else if (folder_ && folder_->Items()->Count() != shown_count_) {
      Reload();  // mail came or went
    }
    // With a pass every 150 ms, 20 passes make this about every 3 seconds. Calls from the
    // constructor and from FolderChosen count as passes too.
    if (++passes_ % kCountPasses == 0) {
      // Items read, flagged or changed elsewhere: the rows on screen are read again.
      FillFolderCounts();
      // There is no model when the last Reload could not open a list.
      if (GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list_))) {
        ItemListOf(model).Forget();
        gtk_widget_queue_draw(list_);
      }
    }
    SetTitle(explorer_->Caption());
    return true;
  }

  // The idle call holds a bare pointer to this window, so it must be cancelled if the window goes
  // before it has run. Zero means that it has run already and its id is no longer valid.
  ~ExplorerWindow() override {
    if (counts_pending_) g_source_remove(counts_pending_);
  }

  // Closes the client's explorer only. The desktop window stays until Follow finds the explorer
  // closed and Sync erases it.
  void CloseAsked() override { explorer_->Close(); }
  void Activated() override {
    desktop_.Act(window(), [this] { explorer_->Display(); });
  }

 private:
  // The shortcuts go into keys_, the accelerator group that the base class attached to the window,
  // so they work wherever the focus is within it. An empty string means no shortcut.
  GtkWidget* MakeMenus() {
    GtkWidget* bar = gtk_menu_bar_new();
    Name(bar, "Menu bar");
    GtkWidget* file = Menu(bar, "_File");
    MenuItem(file, keys_, "New _Mail Message", "<Control>n", [this] { New(pim::olMailItem); });
    MenuItem(file, keys_, "New _Appointment", "<Control><Shift>a",
             [this] { New(pim::olAppointmentItem); });
    MenuItem(file, keys_, "New _Contact", "<Control><Shift>c", [this] { New(pim::olContactItem); });
    MenuItem(file, keys_, "New _Task", "<Control><Shift>k", [this] { New(pim::olTaskItem); });
    MenuItem(file, keys_, "New _Journal Entry", "<Control><Shift>j",
             [this] { New(pim::olJournalItem); });
    MenuItem(file, keys_, "New _Note", "<Control><Shift>n", [this] { New(pim::olNoteItem); });
    gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
    MenuItem(file, keys_, "_Close", "<Control>w", [this] { CloseAsked(); });
    GtkWidget* edit = Menu(bar, "_Edit");
    // No accelerator is given, as one would act across the whole window; the list's own key
    // handler calls DeleteChosen for the Delete key.
    MenuItem(edit, keys_, "_Delete", "", [this] { DeleteChosen(); });
    MenuItem(edit, keys_, "_Move to Folder…", "<Control><Shift>v", [this] { MoveChosen(); });
    MenuItem(edit, keys_, "Mark as _Read", "<Control>q", [this] { MarkChosen(false); });
    MenuItem(edit, keys_, "Mark as _Unread", "<Control>u", [this] { MarkChosen(true); });
    MenuItem(edit, keys_, "_Find", "<Control>e", [this] { gtk_widget_grab_focus(search_); });
    GtkWidget* actions = Menu(bar, "_Actions");
    MenuItem(actions, keys_, "_Open", "<Control>o", [this] { OpenChosen(); });
    MenuItem(actions, keys_, "_Reply", "<Control>r", [this] { Answer(0); });
    MenuItem(actions, keys_, "Reply to _All", "<Control><Shift>r", [this] { Answer(1); });
    MenuItem(actions, keys_, "_Forward", "<Control>f", [this] { Answer(2); });
    // SendSoon queues one idle call, so pressing F9 again before it has run does not submit the
    // Outbox twice.
    MenuItem(actions, keys_, "_Send Outbox", "F9", [this] { desktop_.SendSoon(); });
    GtkWidget* tools = Menu(bar, "_Tools");
    MenuItem(tools, keys_, "Assistant's _Menu", "",
             [this] { desktop_.Act(window(), [this] { desktop_.host().ShowProgramMenu(); }); });
    return bar;
  }

  // Column 0 of the store is the text shown and column 1 an index into folders_, which is how a
  // tree row leads back to its folder. The tree is filled once, while the window is built, so
  // those indexes hold for the window's life.
  GtkWidget* MakeFolderTree() {
    folder_store_ = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    tree_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(folder_store_));
    // The view keeps its own reference, so folder_store_ is a borrowed pointer that is good for as
    // long as tree_ lives.
    g_object_unref(folder_store_);
    Name(tree_, "Folders");
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree_), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree_), -1, "Folder",
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    FillFolders(nullptr, desktop_.ns().Folders(), 0);
    gtk_tree_view_expand_all(GTK_TREE_VIEW(tree_));
    // The unread counts read every folder's items: they follow the first screen.
    counts_pending_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<ExplorerWindow*>(data);
          // Cleared because the source ends with this call, and the destructor must not remove an
          // id that is gone.
          self->counts_pending_ = 0;
          self->FillFolderCounts();
          return G_SOURCE_REMOVE;
        },
        this);
    On(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_)), "changed", [this] { FolderChosen(); });
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), tree_);
    return scroll;
  }

  // Adds the folders depth first, a parent before its children: with A holding B, followed by C,
  // the indexes are A 0, B 1 and C 2. Depth starts at 0 and stops after 32, so at most 33 levels
  // are shown and a folder tree that loops cannot recurse without end.
  void FillFolders(GtkTreeIter* parent, const pim::FoldersPtr& folders, int depth) {
    if (!folders || depth > 32) return;
    long count = folders->Count();
    // The object model's collections count from 1.
    for (long i = 1; i <= count; ++i) {
      pim::FolderPtr folder = folders->Item(i);
      if (!folder) continue;
      GtkTreeIter iter;
      gtk_tree_store_append(folder_store_, &iter, parent);
      // The size before the push_back below is the index the new entry will get, so the two steps
      // must stay in this order.
      gtk_tree_store_set(folder_store_, &iter, 0, OneLineText(folder->Name(), 120).c_str(), 1,
                         static_cast<gint>(folders_.size()), -1);
      // An unread count of -1 matches no real count, so the first FillFolderCounts writes the row
      // even when the folder has 0 unread.
      folders_.push_back({folder, folder->EntryID(), -1});
      FillFolders(&iter, folder->Folders(), depth + 1);
    }
  }

  // Each folder's name with its unread count, "Inbox (3)".
  void FillFolderCounts() {
    GtkTreeModel* model = GTK_TREE_MODEL(folder_store_);
    gtk_tree_model_foreach(
        model,
        [](GtkTreeModel* model, GtkTreePath*, GtkTreeIter* iter, gpointer data) -> gboolean {
          auto* self = static_cast<ExplorerWindow*>(data);
          gint at = 0;
          gtk_tree_model_get(model, iter, 1, &at, -1);
          auto& shown = self->folders_[static_cast<size_t>(at)];
          long unread = 0;
          try {
            // A folder whose count cannot be read keeps its old text and the walk goes on to the
            // next row. The exception is caught here because it must not pass through GTK's C
            // code.
            unread = self->desktop_.host().UnreadCount(shown.folder);
          } catch (const std::exception&) {
            return FALSE;
          }
          // Only a changed count touches the store, which spares redrawing the other rows.
          // Returning FALSE continues the walk; TRUE would end it.
          if (unread == shown.unread) return FALSE;
          shown.unread = unread;
          // The text is built from the folder's name each time, not from the row's old text, so
          // going from 3 unread to 0 turns "Inbox (3)" back into "Inbox".
          std::string text = OneLineText(shown.folder->Name(), 120);
          if (unread > 0) text += " (" + std::to_string(unread) + ")";
          gtk_tree_store_set(GTK_TREE_STORE(model), iter, 0, text.c_str(), -1);
          return FALSE;
        },
        this);
  }

  void SelectFolderInTree() {
    // Selecting a row raises "changed" before the call returns; the flag lets FolderChosen tell
    // this from a choice by the person.
    selecting_ = true;
    gtk_tree_model_foreach(
        GTK_TREE_MODEL(folder_store_),
        [](GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer data) -> gboolean {
          auto* self = static_cast<ExplorerWindow*>(data);
          gint at = 0;
          gtk_tree_model_get(model, iter, 1, &at, -1);
          // Compares with folder_id_, so Follow must set that before it calls this. When no row
          // matches, the selection stays as it was.
          if (self->folders_[static_cast<size_t>(at)].entry_id != self->folder_id_) return FALSE;
          gtk_tree_view_expand_to_path(GTK_TREE_VIEW(self->tree_), path);
          gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(self->tree_)),
                                         iter);
          return TRUE;
        },
        this);
    selecting_ = false;
  }

  void FolderChosen() {
    if (selecting_) return;
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_)), &model,
                                         &iter))
      return;
    gint at = 0;
    gtk_tree_model_get(model, &iter, 1, &at, -1);
    // The reference stays good during the action because folders_ does not grow once the window is
    // built.
    const auto& chosen = folders_[static_cast<size_t>(at)];
    if (chosen.entry_id == folder_id_) return;
    desktop_.Act(window(), [&] {
      explorer_->SetCurrentFolder(chosen.folder);
      // Shows the new folder at once; without this call the list would change only at the next
      // pass of Sync.
      Follow();
    });
  }

  // The list starts with neither columns nor model; Reload supplies both, since the columns depend
  // on the folder's list.
  GtkWidget* MakeList() {
    list_ = gtk_tree_view_new();
    Name(list_, "Items");
    // GTK can then work out row positions without measuring each row, which matters for a long
    // list. The mode requires every column to have fixed sizing, as SetColumns gives them.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(list_), TRUE);
    // Turns off GTK's own search popup, which would otherwise open when letters are typed in the
    // list.
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list_), FALSE);
    On(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_)), "changed", [this] { ShowChosen(); });
    g_signal_connect(list_, "row-activated",
                     G_CALLBACK(+[](GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer data) {
                       static_cast<ExplorerWindow*>(data)->OpenChosen();
                     }),
                     this);
    // Delete acts on the list only: in the search field it deletes text.
    g_signal_connect(list_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                       if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete)
                         return FALSE;
                       static_cast<ExplorerWindow*>(data)->DeleteChosen();
                       return TRUE;
                     }),
                     this);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), list_);
    return scroll;
  }

  // The marks of a row (importance, flag, attachment), then its columns.
  static void CellText(GtkTreeViewColumn* column, GtkCellRenderer* cell, GtkTreeModel* model,
                       GtkTreeIter* iter, gpointer) {
    // The index was attached to the column by SetColumns: -1 for the marks, else the position in
    // the row's cells.
    int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "index"));
    const pim::ItemListRow& row = ItemListOf(model).Row(ItemListPosition(iter));
    std::string text;
    if (index == -1) {
      // Marks add up in this order, so a row of high importance with an attachment shows "!" and
      // then the envelope.
      if (row.importance == pim::olImportanceHigh) text += "!";
      if (row.flag_status == pim::olFlagMarked) text += "\u2691";
      if (row.flag_status == pim::olFlagComplete) text += "\u2713";
      if (row.attachments) text += "\u2709";
    } else if (static_cast<size_t>(index) < row.cells.size()) {
      // A row with fewer cells than there are columns leaves the rest of its text empty.
      const Value& value = row.cells[static_cast<size_t>(index)];
      // Numbers lose their fraction, toward zero, before they become text: 12.9 is passed on as
      // 12.
      text = value.IsNumber()
                 ? ValueText(Value(static_cast<double>(static_cast<long long>(value.ToNumber()))))
                 : ValueText(value);
    }
    // One renderer draws all the rows of a column, so text and weight are both set on each call;
    // otherwise a bold unread row would leave the next one bold.
    g_object_set(cell, "text", text.c_str(), "weight",
                 row.unread ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, nullptr);
  }

  void SetColumns(const std::vector<pim::ItemListColumn>& columns) {
    for (GList *c = gtk_tree_view_get_columns(GTK_TREE_VIEW(list_)), *l = c; l; l = l->next) {
      gtk_tree_view_remove_column(GTK_TREE_VIEW(list_), GTK_TREE_VIEW_COLUMN(l->data));
      if (!l->next) g_list_free(c);
    }
    auto add = [&](const char* heading, int index, int width) {
      GtkCellRenderer* cell = gtk_cell_renderer_text_new();
      g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
      GtkTreeViewColumn* column = gtk_tree_view_column_new();
      gtk_tree_view_column_set_title(column, heading);
      gtk_tree_view_column_pack_start(column, cell, TRUE);
      gtk_tree_view_column_set_cell_data_func(column, cell, CellText, nullptr, nullptr);
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, width);
      gtk_tree_view_column_set_resizable(column, TRUE);
      g_object_set_data(G_OBJECT(column), "index", GINT_TO_POINTER(index));
      // The marks column has no property to sort by, so it takes no clicks.
      if (index >= 0) {
        gtk_tree_view_column_set_clickable(column, TRUE);
        // The handler outlives the columns passed in, so it captures its own copy of the property
        // name.
        std::string property = columns[static_cast<size_t>(index)].property;
        On(column, "clicked", [this, property] { SortBy(property); });
        // The arrow is drawn from sort_ and descending_ because the columns are made anew at each
        // reload and carry no state over.
        if (property == sort_) {
          gtk_tree_view_column_set_sort_indicator(column, TRUE);
          gtk_tree_view_column_set_sort_order(
              column, descending_ ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
        }
      }
      gtk_tree_view_append_column(GTK_TREE_VIEW(list_), column);
    };
    add("Marks", -1, 48);
    for (size_t i = 0; i < columns.size(); ++i) {
      // The last column is 160 pixels wide and the others 220: three columns give 48 for the
      // marks, then 220, 220 and 160.
      add(columns[i].heading.c_str(), static_cast<int>(i), i + 1 == columns.size() ? 160 : 220);
    }
  }

  // The first click on a column sorts it ascending and a second click reverses it. In a mail
  // folder under its default sort, a click on a ReceivedTime column therefore turns it ascending,
  // as sort_ already names it.
  void SortBy(const std::string& property) {
    if (sort_ == property) {
      descending_ = !descending_;
    } else {
      sort_ = property;
      descending_ = false;
    }
    Reload();
  }

  // Reads the folder's list again (its count, under the search and sort), keeping the row
  // chosen when it is still there.
  void Reload() {
    // Read first, because the selection refers to the old model, which is replaced below.
    std::string chosen = ChosenEntryId();
    pim::ItemListOptions options;
    // The default is stored in the members, so the column arrow and SortBy see it too. Other kinds
    // of folder keep an empty sort_ and leave the order to OpenItemList.
    if (sort_.empty() && folder_ && folder_->DefaultItemType() == pim::olMailItem) {
      // Mail: the newest first, as a mail reader shows it.
      sort_ = "ReceivedTime";
      descending_ = true;
    }
    options.sort = sort_;
    options.descending = descending_;
    options.search = gtk_entry_get_text(GTK_ENTRY(search_));
    std::unique_ptr<pim::ItemList> list;
    std::string problem;
    try {
      if (folder_) {
        // This is the whole folder's count, not the number of search hits, since Follow compares
        // it with the folder's count. It is taken before the list is opened: mail that comes in
        // between makes the counts differ and the next pass reloads. A filter that OpenItemList
        // refuses is likewise not tried again at every pass.
        shown_count_ = folder_->Items()->Count();
        list = desktop_.host().OpenItemList(folder_, options);
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
    // Shows why the list could not be read, or clears an earlier message.
    gtk_label_set_text(GTK_LABEL(status_), OneLineText(problem, 120).c_str());
    if (!list) {
      gtk_tree_view_set_model(GTK_TREE_VIEW(list_), nullptr);
      return;
    }
    // Count and columns are taken while list is still owned here; MakeItemListModel takes it over.
    long count = list->Count();
    SetColumns(list->Columns());
    GtkTreeModel* model = MakeItemListModel(std::move(list));
    gtk_tree_view_set_model(GTK_TREE_VIEW(list_), model);
    // The view now holds the only reference kept, so the model goes when the next Reload replaces
    // it.
    g_object_unref(model);
    if (problem.empty()) {
      gtk_label_set_text(GTK_LABEL(status_),
                         (std::to_string(count) + (count == 1 ? " item" : " items")).c_str());
    }
    // Must follow set_model, since the row is looked up in the view's current model.
    if (!chosen.empty()) Choose(chosen, count);
  }

  // Chooses the row of an entry ID among the first rows (a row far down is not looked for).
  void Choose(const std::string& entry_id, long count) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list_));
    for (long i = 0; i < count && i < 2000; ++i) {
      if (ItemListOf(model).Row(i).entry_id != entry_id) continue;
      GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(i), -1);
      // Setting the cursor also selects the row, which raises "changed" and so has ShowChosen fill
      // the reading pane again. When no row matches, nothing is chosen.
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(list_), path, nullptr, FALSE);
      gtk_tree_path_free(path);
      return;
    }
  }

  // Gives "" when no row is chosen; callers take that as nothing to act on.
  std::string ChosenEntryId() {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_)), &model,
                                         &iter))
      return "";
    return ItemListOf(model).Row(ItemListPosition(&iter)).entry_id;
  }

  // Looks the item up afresh by its ID at each call, so no item object is held between actions. It
  // gives null when nothing is chosen and may throw, so each caller runs it under Act or in a try
  // block.
  pim::ItemPtr ChosenItem() {
    std::string id = ChosenEntryId();
    return id.empty() ? nullptr : desktop_.ns().GetItemFromID(id);
  }

  void ShowChosen() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(pane_));
    // Emptied first, so that the pane is blank when no row is chosen.
    gtk_text_buffer_set_text(buffer, "", 0);
    try {
      if (pim::ItemPtr item = ChosenItem()) FillItemText(buffer, *item, kPaneBytes);
    } catch (const std::exception& e) {
      // The error goes into the pane and not into a message window, as this runs at every change
      // of the selection.
      gtk_text_buffer_set_text(buffer, OneLineText(e.what()).c_str(), -1);
    }
  }

  void OpenChosen() {
    desktop_.Act(window(), [this] {
      // OpenItem brings forward a window that shows the item already instead of opening a second
      // one.
      if (pim::ItemPtr item = ChosenItem()) desktop_.OpenItem(item);
    });
  }

  void New(int type) {
    desktop_.Act(window(), [&] { desktop_.NewItem(type); });
  }

  // 0 reply, 1 reply to all, 2 forward: the answer opens in a window of its own.
  void Answer(int how) {
    desktop_.Act(window(), [&] {
      // The cast gives null both for no choice and for an item that is not mail, and the command
      // then does nothing.
      auto mail = std::dynamic_pointer_cast<pim::MailItem>(ChosenItem());
      if (!mail) return;
      pim::MailItemPtr answer = how == 0   ? mail->Reply()
                                : how == 1 ? mail->ReplyAll()
                                           : mail->Forward();
      desktop_.OpenItem(answer);
    });
  }

  void DeleteChosen() {
    desktop_.Act(window(), [this] {
      if (pim::ItemPtr item = ChosenItem()) {
        item->Delete();
        // Reload also brings shown_count_ up to date, so the next pass does not read the list a
        // second time for this deletion.
        Reload();
      }
    });
  }

  void MoveChosen() {
    desktop_.Act(window(), [this] {
      // Fetched before the folder is asked for, so the move applies to the item that was chosen
      // when the command was given. A null target leaves it where it is.
      pim::ItemPtr item = ChosenItem();
      if (!item) return;
      if (pim::FolderPtr target = ChooseFolder(window(), desktop_.ns(), "Move to Folder")) {
        item->Move(target);
        Reload();
      }
    });
  }

  void MarkChosen(bool unread) {
    desktop_.Act(window(), [&] {
      auto mail = std::dynamic_pointer_cast<pim::MailItem>(ChosenItem());
      if (!mail) return;
      mail->SetUnRead(unread);
      mail->Save();
      Reload();
      // Updates the tree at once instead of leaving it to the periodic count, up to about 3
      // seconds later.
      FillFolderCounts();
    });
  }

  // What a tree row stands for: unread is the count last written into its text, or -1 before the
  // first one.
  struct ShownFolder {
    pim::FolderPtr folder;
    std::string entry_id;
    long unread;
  };

  pim::ExplorerPtr explorer_;
  pim::FolderPtr folder_;
  // The start value must differ from "", which Follow uses for an explorer without a current
  // folder, so that the first Follow always loads.
  std::string folder_id_ = "-";  // none shown yet
  long shown_count_ = -1;
  std::string sort_;
  bool descending_ = false;
  int passes_ = 0;
  guint counts_pending_ = 0;
  bool selecting_ = false;
  std::vector<ShownFolder> folders_;
  GtkTreeStore* folder_store_ = nullptr;
  GtkWidget* tree_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkWidget* pane_ = nullptr;
  GtkWidget* search_ = nullptr;
  GtkWidget* status_ = nullptr;
};

}  // namespace

// An exception from the constructor passes to Desktop::Sync, which warns once for each window name
// and tries again at the next pass.
std::unique_ptr<ClientWindow> MakeExplorerWindow(Desktop& desktop, pim::ExplorerPtr explorer) {
  return std::make_unique<ExplorerWindow>(desktop, std::move(explorer));
}

}  // namespace quillora::client_windows
