/*
 * Exercises the shared-memory IPC layer: name validation, message queues read and written word by
 * word through their shared block, pair lists, and the manager that buffers outgoing messages and
 * hands incoming ones to handlers. Before each test the fixture runs the shared-memory fixture's
 * setup, loads the encodings and fills the predefined name table. Queue numbers rise through the
 * whole process, so no two tests share a queue. Tests that check layout read raw 32-bit words with
 * Word and forge records with SetWords, then check what the queue's own reads and posts make of
 * them. The life tests own the manager's start count for their duration.
 */
#include "GIPCManager.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GString.h"
#include "TestExceptions.h"
#include "TestFramework.h"
#include "TestSharedMemory.h"

// GCC 12 takes std::string concatenation here for an overlapping memcpy in
// optimised builds: its known -Wrestrict false positive (GCC bug 105329).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using Queue = std::unique_ptr<GIPCMessageQueue>;

GBuffer Bytes(const std::string& text) {
  // Wraps the string's bytes without a terminator; the size is narrowed to int for GBuffer's
  // length.
  return GBuffer(text.data(), static_cast<int>(text.size()));
}

std::string Text(const GBuffer& bytes) {
  // A buffer may report a null data pointer, so an empty literal is passed instead of null; the
  // length still comes from the buffer.
  return std::string(bytes.GetData() != nullptr ? bytes.GetData() : "", bytes.GetLength());
}

// A queue number not used before in this process.
int NewQueueNumber() {
  // Atomic and function-static, so numbers keep rising across tests and threads of one process:
  // the first call returns 1, the next 2.
  static std::atomic<int> next{1};
  return next++;
}

class GIPCManagerTest : public test::SharedMemoryTest {
 protected:
  void SetUp() override {
    test::SharedMemoryTest::SetUp();
    test::EnsureEncodings();
    // Filled for every test; PredefinedPartsExistBetweenInitAndClear shows that lookups yield
    // empty text without it.
    GIPCName::InitTable();
  }

  Queue CreateQueue(int dataSize) {
    // Remembers the number so OpenQueue and the name checks reach the queue this call made.
    number_ = NewQueueNumber();
    return GIPCMessageQueue::CreateForTesting(getpid(), number_, dataSize);
  }
  // Opens, rather than creates, the queue last made by CreateQueue, as a second party would; it
  // throws when that queue is missing or its word 0 differs.
  Queue OpenQueue() { return std::make_unique<GIPCMessageQueue>(0, getpid(), number_); }

  // Reads the 32-bit word at a byte offset of the block; the tests read offset 4 of a queue as its
  // end offset, which is 8 when empty, and offset 8 of a pair list as its end.
  static int32_t Word(GSharedMemoryBlock& block, int offset) {
    int32_t value = 0;
    block.SetCursor(offset);
    block.ReadInt32(&value);
    return value;
  }
  // Moves the cursor once and writes the words back to back, so {7, 4, 99} at offset 8 fills bytes
  // 8 to 19.
  static void SetWords(GSharedMemoryBlock& block, int offset, std::vector<int32_t> words) {
    block.SetCursor(offset);
    for (int32_t word : words)
      block.WriteInt32(&word);
  }

  // Renders each message as "id:data" so whole queues compare as one vector; whole, when given,
  // receives ReadAll's result, which is false for a damaged queue.
  static std::vector<std::string> ReadAll(GIPCMessageQueue& queue, bool* whole = nullptr) {
    GIPCMessageList messages;
    const bool result = queue.ReadAll(messages);
    if (whole != nullptr)
      *whole = result;
    std::vector<std::string> texts;
    for (int i = 0; i < messages.GetCount(); ++i)
      texts.push_back(std::to_string(messages[i]->GetMessageID()) + ":" +
                      Text(messages[i]->GetData()));
    return texts;
  }

  // Number of the queue made by the last CreateQueue, or set directly when a test needs a number
  // with no queue behind it.
  int number_ = 0;
};

TEST_F(GIPCManagerTest, NamesAcceptLettersDigitsAndUnderscoresOnly) {
  struct Case {
    const char* text;
    int code;
  };
  // The empty name is accepted; a space, a dash and a slash each give 40162.
  const Case cases[] = {{"Abc_09", 0}, {"", 0}, {"a b", 40162}, {"a-b", 40162}, {"a/b", 40162}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both the C-string and the GString constructor are checked, so neither may skip the
    // validation.
    EXPECT_EQ(c.code, test::CodeOf([&] { GIPCName name(c.text); }));
    EXPECT_EQ(c.code, test::CodeOf([&] { GIPCName name{GString(c.text)}; }));
  }
  // A non-ASCII letter given as UTF-8 is refused with the same code.
  EXPECT_EQ(40162,
            test::CodeOf([&] { GIPCName name{GString("caf\xC3\xA9", GUTF8Encoding::Get())}; }));
  // Join concatenates the two texts as they are, with no separator.
  EXPECT_EQ("ab_c", Text(GIPCName::Join(GIPCName("ab"), GIPCName("_c")).GetText()));
}

TEST_F(GIPCManagerTest, PredefinedPartsExistBetweenInitAndClear) {
  // Number 4 has no predefined text and yields an empty name rather than throwing.
  const std::pair<int, const char*> parts[] = {{1, "P"},          {2, "G"},    {3, "M"},
                                               {101, "MQ"},       {102, "KZ"}, {201, "GIPC"},
                                               {202, "GIPCTest"}, {4, ""}};
  for (const auto& [number, text] : parts)
    EXPECT_EQ(text, Text(GIPCName::GetPredefined(number).GetText())) << number;
  GIPCName::ClearTable();
  EXPECT_EQ("", Text(GIPCName::GetPredefined(1).GetText()));
  // Refilled so the table is back in its usual state for whatever runs next.
  GIPCName::InitTable();
}

TEST_F(GIPCManagerTest, QueueNamesNameTheProcessAndTheNumber) {
  // The name is "P", the process id, "MQ" and the queue number; a negative number is refused with
  // 40162.
  EXPECT_EQ("P1234MQ7", Text(GIPCMessageQueue::MakeQueueName(1234, 7).GetText()));
  EXPECT_EQ(40162, test::CodeOf([] { GIPCMessageQueue::MakeQueueName(1234, -1); }));
  Queue queue = CreateQueue(64);
  const std::string name = "P" + std::to_string(getpid()) + "MQ" + std::to_string(number_);
  // Creating a queue makes two shared-memory objects, named by the queue name behind two different
  // prefixes.
  EXPECT_TRUE(test::RawShm::Exists("CvnShD" + name));
  EXPECT_TRUE(test::RawShm::Exists("CvnShL" + name));
}

TEST_F(GIPCManagerTest, OpeningFailsForAMissingQueueOrAnotherFormat) {
  // A fresh number with nothing created under it, so opening must fail with 40165.
  number_ = NewQueueNumber();
  EXPECT_EQ(40165, test::CodeOf([&] { OpenQueue(); }));
  Queue queue = CreateQueue(64);
  // Overwriting word 0, the format the opener checks, makes the existing queue unreadable to a new
  // opener, which reports 40154.
  SetWords(*queue, 0, {2});
  EXPECT_EQ(40154, test::CodeOf([&] { OpenQueue(); }));
}

TEST_F(GIPCManagerTest, AQueueTakesWhatFitsItsDataArea) {
  constexpr int kData = 100;
  Queue queue = CreateQueue(kData);
  // Worked numbers: the 8-byte header plus 20 bytes of record fields around the data leave 100 - 8
  // - 20 = 72 data bytes; 73 bytes fail and leave the end offset at 8.
  EXPECT_FALSE(queue->Post(5, Bytes(std::string(kData - 27, 'x'))));
  EXPECT_EQ(8, Word(*queue, 4));
  EXPECT_TRUE(queue->Post(5, Bytes(std::string(kData - 28, 'x'))));
  // The end offset now equals the data size, so nothing more fits.
  EXPECT_EQ(kData, Word(*queue, 4));
  // Even an empty message needs its 20 bytes of fields, so the full queue refuses it.
  EXPECT_FALSE(queue->Post(5, GBuffer()));
}

TEST_F(GIPCManagerTest, ReadAllReturnsTheMessagesInOrderAndEmptiesTheQueue) {
  Queue queue = CreateQueue(256);
  // A second handle on the same queue, posting as another party would.
  Queue sender = OpenQueue();
  EXPECT_TRUE(sender->Post(1, Bytes("one")));
  // PostAs sets the sender id that Post takes from the process id.
  EXPECT_TRUE(sender->PostAs(4242, 2, Bytes("")));
  GIPCMessageList messages;
  EXPECT_TRUE(queue->ReadAll(messages));
  ASSERT_EQ(2, messages.GetCount());
  EXPECT_EQ(getpid(), messages[0]->GetSenderID());
  EXPECT_EQ(1, messages[0]->GetMessageID());
  EXPECT_EQ("one", Text(messages[0]->GetData()));
  EXPECT_EQ(4242, messages[1]->GetSenderID());
  EXPECT_EQ(2, messages[1]->GetMessageID());
  // Reading everything resets the end offset to the empty value of 8, so a second read finds
  // nothing.
  EXPECT_EQ(8, Word(*queue, 4));
  EXPECT_TRUE(ReadAll(*queue).empty());
}

TEST_F(GIPCManagerTest, PostUniqueKeepsOneCopyOfAnEqualMessage) {
  Queue queue = CreateQueue(256);
  EXPECT_TRUE(queue->PostUnique(3, Bytes("abc")));
  // Posting an equal id and data again succeeds without adding a copy; IsQueued matches on both id
  // and data.
  EXPECT_TRUE(queue->PostUnique(3, Bytes("abc")));
  EXPECT_TRUE(queue->IsQueued(3, Bytes("abc")));
  EXPECT_FALSE(queue->IsQueued(3, Bytes("abd")));
  EXPECT_FALSE(queue->IsQueued(4, Bytes("abc")));
  // A different payload under the same id counts as a new message.
  EXPECT_TRUE(queue->PostUnique(3, Bytes("abd")));
  EXPECT_EQ((std::vector<std::string>{"3:abc", "3:abd"}), ReadAll(*queue));
}

TEST_F(GIPCManagerTest, RecordsOfOtherKindsAreSkipped) {
  Queue queue = CreateQueue(256);
  // A record of kind 7 with 4 bytes, then a message.
  SetWords(*queue, 8, {7, 4, 99});
  // End offset 20 = 8-byte header + the 12-byte foreign record, so the post lands after it.
  SetWords(*queue, 4, {20});
  EXPECT_TRUE(queue->Post(9, Bytes("after")));
  // IsQueued looks only at messages, so the foreign record's word 99 is not taken as an id.
  EXPECT_FALSE(queue->IsQueued(99, GBuffer()));
  EXPECT_TRUE(queue->IsQueued(9, Bytes("after")));
  EXPECT_EQ(std::vector<std::string>{"9:after"}, ReadAll(*queue));
  // ReadAll drops the foreign record too, leaving the queue empty.
  EXPECT_EQ(8, Word(*queue, 4));
}

TEST_F(GIPCManagerTest, ADamagedQueueIsEmptiedAfterDeliveringWhatCameBefore) {
  struct Case {
    const char* what;
    std::vector<int32_t> record;  // written after one good message
    int32_t endGrowth;            // bytes the end offset grows beyond the record
  };
  // Each forged record starts with kind 1, a message, and its second word is the record's byte
  // size: -16 points back, 400 passes the 256-byte area, 12 bytes whose last field, 100, claims
  // data the record cannot hold, and 4 bytes cannot hold the fields.
  const Case cases[] = {
      {"size going backwards", {1, -16, 0, 0, 0}, 0},
      {"size beyond the end", {1, 400, 0, 0, 0}, 0},
      {"data beyond its record", {1, 12, 0, 5, 100}, 0},
      {"message shorter than its fields", {1, 4, 0}, 0},
      {"end offset beyond the data area", {}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Queue queue = CreateQueue(256);
    ASSERT_TRUE(queue->Post(1, Bytes("good")));
    const int32_t end = Word(*queue, 4);
    SetWords(*queue, end, c.record);
    // The end offset is moved past the forged words, plus 1000 in the last case, so the reader
    // reaches them.
    SetWords(*queue, 4, {end + 4 * static_cast<int32_t>(c.record.size()) + c.endGrowth});
    bool whole = true;
    std::vector<std::string> read = ReadAll(*queue, &whole);
    EXPECT_FALSE(whole);
    // With the end offset outside the area the good message need not come through; only the
    // emptying is checked.
    if (c.endGrowth == 0) {
      EXPECT_EQ(std::vector<std::string>{"1:good"}, read);
    }
    // Whatever the damage, the queue is reset to empty and accepts new posts.
    EXPECT_EQ(8, Word(*queue, 4));
    EXPECT_TRUE(ReadAll(*queue).empty());
    EXPECT_TRUE(queue->Post(2, Bytes("again")));
  }
}

TEST_F(GIPCManagerTest, PairListsRemoveSharedAndOwnPairs) {
  const GIPCName name(test::UniqueShmName("pl").c_str());
  std::unique_ptr<GIPCPairList> list = GIPCPairList::CreateForTesting(name, 64);
  // Word 8 is the shared end offset: 12 with no pairs, growing by 8 for each pair of two 32-bit
  // words.
  EXPECT_EQ(12, Word(*list, 8));
  ASSERT_TRUE(list->AddForTesting(1, 2));
  EXPECT_EQ(20, Word(*list, 8));
  list->Remove(1, 2);
  EXPECT_EQ(12, Word(*list, 8));
  EXPECT_EQ(0, list->GetOwnPairCount());

  ASSERT_TRUE(list->AddForTesting(1, 2));
  ASSERT_TRUE(list->AddForTesting(3, 4));
  ASSERT_TRUE(list->AddForTesting(5, 6));
  list->Remove(1, 2);  // the last pair fills the gap
  // Three pairs reach 36; removing the first moves (5, 6) from offset 28 to 12, so the end falls
  // to 28.
  EXPECT_EQ(28, Word(*list, 8));
  EXPECT_EQ(5, Word(*list, 12));
  EXPECT_EQ(6, Word(*list, 16));

  SetWords(*list, 8, {20});  // (3, 4) is no longer shared
  list->Remove(3, 4);
  // Removing a pair that lies beyond the shared end still drops it from this list's own pairs,
  // leaving (5, 6), and leaves the shared end at 20.
  EXPECT_EQ(1, list->GetOwnPairCount());
  EXPECT_EQ(20, Word(*list, 8));

  // A second list under the same name sees the same shared words.
  std::unique_ptr<GIPCPairList> other = GIPCPairList::CreateForTesting(name, 64);
  list.reset();  // takes (5, 6) out
  // Destroying a list removes the pairs it owns from the shared area, so the other list sees the
  // empty end of 12.
  EXPECT_EQ(12, Word(*other, 8));
}

// Records each message it gets as "id:data", in arrival order.
class RecordingHandler : public GIPCMessageHandler {
 public:
  void HandleMessage(const GIPCMessage& message) override {
    seen.push_back(std::to_string(message.GetMessageID()) + ":" + Text(message.GetData()));
  }
  std::vector<std::string> seen;
};

// Each test has a manager of its own, started once: the framework's starts
// are taken back for the test and given back afterwards.
class GIPCManagerLifeTest : public GIPCManagerTest {
 protected:
  // Shuts the manager down as often as needed to reach no manager, counting the starts found, then
  // starts it once for this test.
  void SetUp() override {
    GIPCManagerTest::SetUp();
    while (GIPCManager::Get() != nullptr) {
      GIPCManager::Shutdown();
      ++startsFound_;
    }
    GIPCManager::Startup();
  }
  void TearDown() override {
    // Balances the single Startup of SetUp before the base fixture's teardown, then restores the
    // counted starts.
    GIPCManager::Shutdown();
    GIPCManagerTest::TearDown();
    for (int i = 0; i < startsFound_; ++i)
      GIPCManager::Startup();
  }

  int startsFound_ = 0;

  // Builds a message for queue queueNumber of this process; with unique set the manager skips a
  // message already queued there.
  static GSharedPtr<GIPCOutgoingMessage> Outgoing(int queueNumber,
                                                  int messageId,
                                                  const std::string& data,
                                                  bool unique = false) {
    GSharedPtr<GIPCOutgoingMessage> message;
    message.Reset(
        new GIPCOutgoingMessage(0, getpid(), queueNumber, messageId, Bytes(data), unique));
    return message;
  }
};

TEST_F(GIPCManagerLifeTest, StartupAndShutdownNest) {
  GIPCManager* manager = GIPCManager::Get();
  ASSERT_NE(nullptr, manager);
  // A second Startup returns the same manager, which survives until the shutdowns match the
  // starts.
  GIPCManager::Startup();
  EXPECT_EQ(manager, GIPCManager::Get());
  GIPCManager::Shutdown();
  EXPECT_EQ(manager, GIPCManager::Get());
  GIPCManager::Shutdown();
  EXPECT_EQ(nullptr, GIPCManager::Get());
  GIPCManager::Shutdown();  // unbalanced: harmless
  GIPCManager::Startup();
  EXPECT_NE(nullptr, GIPCManager::Get());
}

TEST_F(GIPCManagerLifeTest, DeliversMessagesToTheHandlersOfTheirIds) {
  GIPCManager* manager = GIPCManager::Get();
  const int number = NewQueueNumber();
  // The manager reads this queue; handlers are keyed by message id, and several may share one id.
  manager->OpenIncomingQueueForTesting(number, 256);
  RecordingHandler first, second, other;
  manager->AddHandlerForTesting(10, &first);
  manager->AddHandlerForTesting(10, &second);
  manager->AddHandlerForTesting(11, &other);
  manager->QueueMessageForTesting(Outgoing(number, 10, "a"));
  // Id 12 has no handler; the message is consumed and dropped.
  manager->QueueMessageForTesting(Outgoing(number, 12, "nobody"));
  manager->QueueMessageForTesting(Outgoing(number, 10, "b"));

  manager->Receive(100, GEmptyMessage());  // only 101 does anything
  EXPECT_EQ(3, manager->GetPendingCountForTesting());
  // The periodic signal sends the pending messages and delivers them, in posting order, to every
  // handler of each id.
  manager->Receive(GIPCManager::kPeriodicSignal, GEmptyMessage());
  EXPECT_EQ(0, manager->GetPendingCountForTesting());
  EXPECT_EQ((std::vector<std::string>{"10:a", "10:b"}), first.seen);
  EXPECT_EQ(first.seen, second.seen);
  EXPECT_TRUE(other.seen.empty());

  // After removal the first handler gets nothing more while the second still does.
  manager->RemoveHandlerForTesting(10, &first);
  manager->QueueMessageForTesting(Outgoing(number, 10, "c"));
  EmitSignal(GIPCManager::kPeriodicSignal);
  EXPECT_EQ((std::vector<std::string>{"10:a", "10:b"}), first.seen);
  EXPECT_EQ((std::vector<std::string>{"10:a", "10:b", "10:c"}), second.seen);
}

TEST_F(GIPCManagerLifeTest, KeepsWhatMayFitLaterAndDropsTheRest) {
  GIPCManager* manager = GIPCManager::Get();
  Queue target = CreateQueue(64);  // room for 36 data bytes
  // A queue number with no queue behind it: the message is dropped.
  manager->QueueMessageForTesting(Outgoing(NewQueueNumber(), 1, "no such queue"));
  manager->QueueMessageForTesting(Outgoing(number_, 2, std::string(30, 'x')));
  // After the 30-byte message takes 8 + 20 + 30 = 58 of 64 bytes, this one needs 30 and must wait.
  manager->QueueMessageForTesting(Outgoing(number_, 3, std::string(10, 'y')));
  // 37 bytes exceed the 36 the queue could ever hold, so it is dropped.
  manager->QueueMessageForTesting(Outgoing(number_, 4, std::string(37, 'z')));
  // Unique and equal to a message already posted, so it is not sent again.
  manager->QueueMessageForTesting(Outgoing(number_, 2, std::string(30, 'x'), true));
  manager->SendPending();
  // Only the 10-byte message may fit once the queue is read.
  EXPECT_EQ(1, manager->GetPendingCountForTesting());
  EXPECT_EQ(std::vector<std::string>{"2:" + std::string(30, 'x')}, ReadAll(*target));
  // With the queue read empty, the waiting message now fits.
  manager->SendPending();
  EXPECT_EQ(0, manager->GetPendingCountForTesting());
  EXPECT_EQ(std::vector<std::string>{"3:" + std::string(10, 'y')}, ReadAll(*target));
}

}  // namespace
