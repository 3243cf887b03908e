// Bad input to the item, attachment and sending functions: items that vanished from the store
// while a script held them, values of the wrong kind and unknown targets change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outlook_fixture.h"
#include "pim/client.h"

namespace quillora::outlook {
namespace {

namespace fs = std::filesystem;

class ItemCommandsTest : public OutlookTest {
 protected:
  // Item counts of every standard folder, and every file under the test folder but the state.
  std::string Snapshot() {
    std::string text;
    for (int folder :
         {pim::olFolderInbox, pim::olFolderOutbox, pim::olFolderSentMail, pim::olFolderDeletedItems,
          pim::olFolderDrafts, pim::olFolderContacts, pim::olFolderJournal, pim::olFolderTasks}) {
      text += std::to_string(Default(folder)->Items()->Count()) + " ";
    }
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(dir_, ignored);
         it != fs::recursive_directory_iterator(); ++it) {
      std::string path = it->path().string();
      if (path.find("/state") == std::string::npos) text += path + "\n";
    }
    return text;
  }
};

TEST_F(ItemCommandsTest, ItemsThatVanishedAndWrongValuesChangeNothing) {
  program_.root_path = dir_ + "/root";
  fs::create_directories(dir_ + "/root");
  fs::create_directories(dir_ + "/out");
  pim::FolderPtr projects = AddFolder(Default(pim::olFolderInbox), "Projects");
  pim::MailItemPtr kept = Deliver("Kept");
  Deliver("Gone");
  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  // The script holds a message that the user then deletes for good at the client.
  pim::ItemPtr gone = qlo.LastReceived();
  ASSERT_NE(gone, nullptr);
  std::string id = gone->EntryID();
  Ns().GetItemFromID(id)->Delete();
  Ns().GetItemFromID(id)->Delete();
  ASSERT_EQ(Ns().GetItemFromID(id), nullptr);
  const std::string before = Snapshot();

  auto item = [&] { return Value(ObjectRef(gone)); };
  Value folder{ObjectRef(projects)}, out(dir_ + "/out"), empty, text("just text"),
      nothing = Value::Nothing();
  for (Value* target : {&folder, &out, &empty, &text, &nothing}) {
    Value a = item(), b = *target;
    qlo.MoveItem(a, b);
    a = item(), b = *target;
    qlo.CopyItem(a, b);
    qlo.AttachItem(item(), *target);
    a = item(), b = *target;
    qlo.CopyAttachments(a, b);
    qlo.Send(item(), *target);
  }
  for (Value* target : {&text, &empty, &nothing}) {
    Value a = *target, b = item();
    qlo.MoveItem(a, b);
    a = *target, b = item();
    qlo.LinkItem(a, b);
    a = *target, b = item();
    qlo.Flag(a, b);
    qlo.Send(*target, item());
  }
  for (const char* who : {"SENDER", "RECIPIENT"}) qlo.AttachItem(item(), Value(who));
  Value a = item();
  qlo.Flag(a, text);
  for (auto call : {&QLOutlook::RemoveAttachments, &QLOutlook::FollowUp, &QLOutlook::PrintItem,
                    &QLOutlook::PrintAttachments, &QLOutlook::CloseItem,
                    &QLOutlook::BranchToItemType, &QLOutlook::DeleteItem}) {
    Value v = item();
    (qlo.*call)(v);
  }
  Value missing_template("No such template");
  qlo.CreateDocument(missing_template);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Ns().GetItemFromID(kept->EntryID())->Subject(), "Kept");
}

}  // namespace
}  // namespace quillora::outlook
