// The client's windows as the store keeps them: explorers and inspectors, open and active.
#include "pim/store.h"

namespace quillora::pim {

std::int64_t Store::OpenWindow(int kind, std::int64_t folder_id, std::int64_t item_id, int mode) {
  sql::WriteTx tx(db_);
  db_.Exec("DELETE FROM windows WHERE open = 0");  // a closed window is not seen again
  // A window's number is never given again, not even once the rows of closed windows are gone:
  // the desktop knows each window by it, and a new window under a closed one's number would be
  // taken for it. The store's counter only grows.
  std::int64_t id = NextCounter();
  sql::Stmt s(db_,
              "INSERT INTO windows(id, kind, folder_id, item_id, mode, open, opened) "
              "VALUES(?, ?, ?, ?, ?, 1, ?)");
  s.Bind(1, id).Bind(2, kind).Bind(3, folder_id).Bind(4, item_id).Bind(5, mode).Bind(6, id).Run();
  tx.Commit();
  return id;
}

namespace {
WindowRow ReadWindow(const sql::Stmt& s) {
  WindowRow w;
  w.id = s.Int(0);
  w.kind = static_cast<int>(s.Int(1));
  w.folder_id = s.IsNull(2) ? 0 : s.Int(2);
  w.item_id = s.IsNull(3) ? 0 : s.Int(3);
  w.mode = static_cast<int>(s.Int(4));
  w.open = s.Int(5) != 0;
  return w;
}
}  // namespace

std::optional<WindowRow> Store::Window(std::int64_t id) {
  sql::Stmt s(db_, "SELECT id, kind, folder_id, item_id, mode, open FROM windows WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadWindow(s);
}

std::optional<WindowRow> Store::ActiveWindow(int kind) {
  // Kept like the folder rows: the watch loop asks for the active explorer and inspector on
  // every pass, nearly always of an unchanged store.
  bool keep = CheckFolderCache();
  if (keep) {
    auto cached = active_window_cache_.find(kind);
    if (cached != active_window_cache_.end()) return cached->second;
  }
  sql::Stmt s(db_,
              "SELECT id, kind, folder_id, item_id, mode, open FROM windows "
              "WHERE kind = ? AND open = 1 ORDER BY opened DESC LIMIT 1");
  s.Bind(1, kind);
  std::optional<WindowRow> row;
  if (s.Step()) row = ReadWindow(s);
  if (keep) active_window_cache_.emplace(kind, row);
  return row;
}

std::vector<WindowRow> Store::OpenWindows(int kind) {
  sql::Stmt s(db_,
              "SELECT id, kind, folder_id, item_id, mode, open FROM windows "
              "WHERE kind = ? AND open = 1 ORDER BY opened DESC");
  s.Bind(1, kind);
  std::vector<WindowRow> rows;
  while (s.Step()) rows.push_back(ReadWindow(s));
  return rows;
}

bool Store::ActivateWindow(std::int64_t id) {
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE windows SET opened = ? WHERE id = ? AND open = 1");
  s.Bind(1, NextCounter()).Bind(2, id).Run();
  bool changed = db_.Changes() != 0;
  tx.Commit();
  return changed;
}

void Store::SetWindowFolder(std::int64_t id, std::int64_t folder_id) {
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE windows SET folder_id = ? WHERE id = ? AND open = 1");
  s.Bind(1, folder_id).Bind(2, id).Run();
  if (db_.Changes() == 0) throw Error("the window has been closed");
  tx.Commit();
}

std::vector<std::int64_t> Store::WindowsOfItem(std::int64_t item_id) {
  sql::Stmt s(db_, "SELECT id FROM windows WHERE item_id = ? AND open = 1 ORDER BY opened");
  s.Bind(1, item_id);
  std::vector<std::int64_t> ids;
  while (s.Step()) ids.push_back(s.Int(0));
  return ids;
}

void Store::CloseWindow(std::int64_t id) {
  sql::WriteTx tx(db_);
  auto w = Window(id);
  if (!w || !w->open) return;
  sql::Stmt s(db_, "UPDATE windows SET open = 0 WHERE id = ?");
  s.Bind(1, id).Run();
  if (w->kind == olInspector && w->item_id) {
    // A new item that was never saved lives only while a window shows it.
    sql::Stmt hidden(db_,
                     "DELETE FROM items WHERE id = ? AND folder_id IS NULL AND NOT EXISTS "
                     "(SELECT 1 FROM windows WHERE item_id = ? AND open = 1)");
    hidden.Bind(1, w->item_id).Bind(2, w->item_id).Run();
  }
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

void Store::CloseAllWindows() {
  sql::WriteTx tx(db_);
  db_.Exec("UPDATE windows SET open = 0 WHERE open = 1");
  db_.Exec(
      "DELETE FROM items WHERE folder_id IS NULL AND NOT EXISTS "
      "(SELECT 1 FROM windows w WHERE w.item_id = items.id AND w.open = 1)");
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

}  // namespace quillora::pim
