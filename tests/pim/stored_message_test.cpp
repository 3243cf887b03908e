/*
 * Checks that a received message can be stored small and still come back byte for byte.
 * PackMessage takes the message and its attachments' bytes keyed by row, and yields a blob with a
 * packing text. UnpackMessage needs both, and a callback that fetches an attachment's bytes by
 * row. An attachment's base64 is cut out only if it matches those bytes; otherwise it stays in the
 * blob. The first tests call these functions directly, the later ones deliver mail into a store
 * and read it back from there.
 */
#include "pim/stored_message.h"

#include <random>

#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "support/files.h"

namespace quillora::pim::testing {
namespace {

using support::RandomBytes;

// A message with one attachment, its base64 written as a given mailer writes it.
std::string WithAttachment(const std::string& data, size_t line_length, const std::string& eol) {
  // The encoder puts no line end after its last line, so the eol before the closing boundary is
  // added below.
  std::string text = EncodeBase64Lines(data, line_length, eol);
  return "From: Ann <ann@example.com>" + eol + "Subject: photo" + eol + "MIME-Version: 1.0" + eol +
         "Content-Type: multipart/mixed; boundary=\"b\"" + eol + eol + "--b" + eol +
         "Content-Type: text/plain" + eol + eol + "See the photo." + eol + "--b" + eol +
         "Content-Type: image/jpeg" + eol +
         "Content-Disposition: attachment; filename=\"photo.jpg\"" + eol +
         "Content-Transfer-Encoding: base64" + eol + eol + text + eol + "--b--" + eol;
}

TEST(StoredMessage, PacksAndGivesBackEveryByte) {
  std::string data = RandomBytes(20000, 1);
  struct Case {
    const char* name;
    std::string message;
    bool cut;  // the attachment's text is found and cut out
  };
  std::string tampered = WithAttachment(data, 76, "\n");
  // The 8 skips "base64" and two line ends. Each full line takes 77 characters with its LF, so
  // offset 760 is column 67 of the tenth line: a base64 character, not a line end.
  tampered[tampered.find("base64\n\n") + 8 + 76 * 10] ^= 1;  // one character differs
  const Case cases[] = {
      {"LF, 76", WithAttachment(data, 76, "\n"), true},
      {"CRLF, 76", WithAttachment(data, 76, "\r\n"), true},
      {"LF, 64", WithAttachment(data, 64, "\n"), true},
      {"CRLF, 72", WithAttachment(data, 72, "\r\n"), true},
      {"text differs from the bytes", tampered, false},
      {"all on one line", WithAttachment(data, 0, "\n"), true},
      {"line length not a multiple of 4", WithAttachment(data, 74, "\n"), false},
      {"no attachment in the message", "Subject: hi\n\nHello\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackedMessage packed = PackMessage(c.message, {{7, data}});
    EXPECT_EQ(packed.packing.find(';') != std::string::npos, c.cut) << packed.packing;
    std::string back = UnpackMessage(packed.blob, packed.packing, [&](std::int64_t row) {
      EXPECT_EQ(row, 7);
      return data;
    });
    EXPECT_EQ(back, c.message);
    // 20000 random bytes make 26668 base64 characters. Compression alone could save only about a
    // quarter, so a blob under a tenth shows that the text was really left out.
    if (c.cut) {
      EXPECT_LT(packed.blob.size(), c.message.size() / 10);
    }
  }
}

TEST(StoredMessage, Base64LinesAsMailersWriteThem) {
  struct Case {
    std::string data;
    size_t line_length;
    const char* eol;
    std::string text;
  };
  const Case cases[] = {
      // The test vectors of RFC 4648, then lines of each length a cut can have.
      {"", 0, "", ""},
      {"f", 0, "", "Zg=="},
      {"fo", 0, "", "Zm8="},
      {"foo", 0, "", "Zm9v"},
      {"foob", 0, "", "Zm9vYg=="},
      {"fooba", 0, "", "Zm9vYmE="},
      {"foobar", 0, "", "Zm9vYmFy"},
      {"foobar", 4, "\n", "Zm9v\nYmFy"},               // no line end after the last line
      {"foobarf", 4, "\r\n", "Zm9v\r\nYmFy\r\nZg=="},  // the padded group on a line of its own
      {"foobarfo", 8, "\n", "Zm9vYmFy\nZm8="},
      {"foobar", 6, "\n", "Zm9vYm\nFy"},  // a length that splits a group
      {std::string("\xff\xfe\x00", 3), 0, "", "//4A"},
  };
  // The last row passes its length, 3, because the string would otherwise end at the zero byte.
  // Its bits split into 63, 63, 56, 0, which gives "//4A" and covers bytes above 0x7f.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64Lines(c.data, c.line_length, c.eol), c.text) << c.text;
  }
}

TEST(StoredMessage, RowsKeptBeforePackingReadAsTheyAre) {
  // The null callback would throw if called, so this also shows that no attachment is asked for.
  EXPECT_EQ(UnpackMessage("Subject: old\n\nas is", "", nullptr), "Subject: old\n\nas is");
  EXPECT_THROW(UnpackMessage("not zstd", "zstd", nullptr), Error);
  EXPECT_THROW(UnpackMessage("x", "gzip", nullptr), Error);
  PackedMessage packed = PackMessage("Subject: hi\n\nHello\n", {});
  // The packing text names a cut that this message, packed without attachments, cannot fill. That
  // has to end in an Error, not in a wrong message.
  EXPECT_THROW(UnpackMessage(packed.blob, "zstd;1,999,76,0", [](std::int64_t) { return ""; }),
               Error);
}

using StoredMessageStore = PimTest;

TEST_F(StoredMessageStore, ReceivedMailComesBackWholeAndSmall) {
  std::string data = RandomBytes(60000, 2);
  std::string message = WithAttachment(data, 76, "\r\n");
  auto mail = DeliverMessage(*app_, message);
  auto store = StoreOf(*app_);
  auto id = *store->ItemIdByEntryId(mail->EntryID());
  EXPECT_EQ(*store->ReceivedMessage(id), message);
  // Read from the table itself, since ReceivedMessage gives the unpacked form. The attachment
  // alone is 80000 base64 characters, so staying below 2000 bytes requires the cut.
  auto raw = store->db().QueryInt("SELECT length(raw) FROM items WHERE id = " + std::to_string(id));
  EXPECT_LT(*raw, 2000);

  // The attachment removed, the message still has every byte.
  mail->Attachments()->Remove(1);
  // The stored row was too small to hold the attachment, so removing it must not lose the bytes
  // needed to rebuild the message.
  mail->Save();
  EXPECT_EQ(mail->Attachments()->Count(), 0);
  EXPECT_EQ(*store->ReceivedMessage(id), message);

  // An item that never came by mail has no message.
  auto note = AddItem(ns_->GetDefaultFolder(olFolderNotes), olNoteItem, "note");
  EXPECT_FALSE(store->ReceivedMessage(*store->ItemIdByEntryId(note->EntryID())));
}

TEST_F(StoredMessageStore, AStoreFromBeforePackingKeepsItsMessages) {
  auto store = StoreOf(*app_);
  auto mail = DeliverMessage(*app_, Message("old", "kept as is"));
  auto id = *store->ItemIdByEntryId(mail->EntryID());
  // Rows as they were kept before: the message itself, and no packing column.
  store->db().Exec("ALTER TABLE items DROP COLUMN raw_packing");
  // The cast stores a blob; a bare literal would be stored as text.
  store->db().Exec("UPDATE items SET raw = CAST('Subject: old' AS BLOB) WHERE id = " +
                   std::to_string(id));
  // Opening the same file again must cope with an items table that lacks raw_packing.
  Store reopened(store->path());
  EXPECT_EQ(*reopened.ReceivedMessage(id), "Subject: old");
  // Delivery goes through the app that was already running when the column was dropped, and a
  // newly opened store then reads the result.
  auto fresh = DeliverMessage(*app_, Message("new", "packed"));
  Store again(store->path());
  EXPECT_EQ(*again.ReceivedMessage(*again.ItemIdByEntryId(fresh->EntryID())),
            Message("new", "packed"));
}

}  // namespace
}  // namespace quillora::pim::testing
