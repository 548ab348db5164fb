// IPC names, message queues, pair lists and the IPC manager.
#include "GIPCManager.h"

#include <atomic>
#include <mutex>

#include "GEncoding.h"
#include "GException.h"
#include "GFrameworkMessageIds.h"
#include "GProcessInfo.h"
#include "GString.h"

namespace {

// Joins name parts; a non-empty separator may neither begin nor end a part.
constexpr char kSeparator[] = "";

// Process-wide table of predefined name parts, keyed by number. Every access locks mutex;
// InitTable fills it and ClearTable empties it.
struct NameTable {
  GMutex mutex;
  GHashTable<int, GBuffer> parts;
};

// A function-local static, built on the first call from any thread and kept until program exit.
// Before InitTable, lookups find nothing.
NameTable& Names() {
  static NameTable table;
  return table;
}

// Does not use the GProcessInfo instance that platform startup installs, so Post and queue naming
// work without that startup.
int OwnProcessId() {
  static PMacXProcessInfo info;  // stateless: reads the table afresh
  return info.GetCurrentProcessID();
}

// Only ASCII digits, letters and underscore are allowed. Any other byte, such as a space or a
// minus sign, makes a name invalid.
bool IsNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Both helpers move the block's shared cursor, so a caller that goes on reading or writing
// sequentially continues just past the word.
int32_t ReadWord(GSharedMemoryBlock& block, int offset) {
  int32_t value = 0;
  block.SetCursor(offset);
  block.ReadInt32(&value);
  return value;
}

void WriteWord(GSharedMemoryBlock& block, int offset, int32_t value) {
  block.SetCursor(offset);
  block.WriteInt32(&value);
}

// gManagerCount counts Startup calls not yet matched by Shutdown and is touched only under
// gManagerMutex. gManager is atomic so Get can read it without that mutex.
std::mutex gManagerMutex;
int gManagerCount = 0;
std::atomic<GIPCManager*> gManager{nullptr};
// Test hook: FailNextCreationForTesting sets it, and the next creation attempt clears it with
// exchange, so it fails exactly one creation.
std::atomic<bool> gFailCreation{false};

}  // namespace

// ---- GIPCName

GIPCName::GIPCName(const char* text) {
  // A null text gives an empty name, which Validate accepts.
  if (text != nullptr)
    bytes_.Append(text);
  Validate();
}

GIPCName::GIPCName(const GString& text) {
  text.GetBytes(bytes_, GASCIIEncoding::Get());
  // Converting the bytes back and comparing rejects any character lost in the ASCII conversion,
  // such as a non-ASCII letter, before Validate checks the bytes.
  if (!(GString(bytes_, GASCIIEncoding::Get()) == text))
    throw GSimpleException(kMsgSharedMemoryBadName);
  Validate();
}

void GIPCName::Validate() const {
  const int n = bytes_.GetLength();
  const char* data = bytes_.GetData();
  for (int i = 0; i < n; ++i) {
    if (!IsNameByte(data[i]))
      throw GSimpleException(kMsgSharedMemoryBadName);
  }
  // Only the separator's first character is tested, and only at the two ends of a non-empty name.
  if (kSeparator[0] != '\0' && n > 0 && (data[0] == kSeparator[0] || data[n - 1] == kSeparator[0]))
    throw GSimpleException(kMsgSharedMemoryBadName);
}

GIPCName GIPCName::Join(const GIPCName& a, const GIPCName& b) {
  GIPCName joined;
  joined.bytes_.Append(a.bytes_);
  joined.bytes_.Append(kSeparator);
  joined.bytes_.Append(b.bytes_);
  joined.Validate();
  return joined;
}

GIPCName GIPCName::GetPredefined(int number) {
  NameTable& table = Names();
  GMutexLocker lock(table.mutex);
  GIPCName name;
  // An unknown number, or any number after ClearTable, leaves the name empty instead of throwing.
  if (const GBuffer* part = table.parts.FindValue(number))
    name.bytes_ = *part;
  return name;
}

void GIPCName::InitTable() {
  NameTable& table = Names();
  GMutexLocker lock(table.mutex);
  const struct {
    int number;
    const char* text;
  } kParts[] = {{1, "P"}, {2, "G"}, {3, "M"}, {101, "MQ"}, {102, "KZ"}};
  // Insert assigns to an existing key, so a second InitTable rewrites the same entries rather than
  // adding more.
  for (const auto& part : kParts)
    table.parts.Insert(part.number, GIPCName(part.text).bytes_);
  // GetPredefined locks table.mutex again on the thread that already holds it here. Parts 201 and
  // 202 are built from part 2, so part 2 must be inserted first.
  const GIPCName group(GIPCName::GetPredefined(2));
  table.parts.Insert(201, Join(group, GIPCName("IPC")).bytes_);
  table.parts.Insert(202, Join(group, GIPCName("IPCTest")).bytes_);
}

void GIPCName::ClearTable() {
  NameTable& table = Names();
  GMutexLocker lock(table.mutex);
  table.parts.Clear();
}

// ---- GIPCMessageQueue

GIPCName GIPCMessageQueue::MakeQueueName(int processId, int queueNumber) {
  const GIPCName process(GBuffer(processId).CString());
  const GIPCName number(GBuffer(queueNumber).CString());
  // The name is part 1, the process id, part 101 and the queue number, joined in that order. Each
  // number is validated as a name of its own.
  return GIPCName::Join(GIPCName::Join(GIPCName::Join(GIPCName::GetPredefined(1), process),
                                       GIPCName::GetPredefined(101)),
                        number);
}

// The session argument is unused; the block's session name comes from GSessionInfo.
GIPCMessageQueue::GIPCMessageQueue(int /*session*/, int processId, int queueNumber)
    : GSharedMemoryBlock(GSessionInfo::Get()->GetSessionName(),
                         MakeQueueName(processId, queueNumber).GetText()) {
  ScopedLock lock(*this);
  // The marker is read under the block's lock; any other value in word 0 rejects the queue.
  if (ReadWord(*this, 0) != kMarker)
    throw GSimpleException(kMsgUnknownIPCVersion);
}

GIPCMessageQueue::GIPCMessageQueue(CreateTag,
                                   int processId,
                                   int queueNumber,
                                   int dataSize,
                                   bool* created)
    : GSharedMemoryBlock(GSessionInfo::Get()->GetSessionName(),
                         MakeQueueName(processId, queueNumber).GetText(),
                         dataSize,
                         created) {}

std::unique_ptr<GIPCMessageQueue> GIPCMessageQueue::CreateForTesting(int processId,
                                                                     int queueNumber,
                                                                     int dataSize) {
  bool created = false;
  std::unique_ptr<GIPCMessageQueue> queue(
      new GIPCMessageQueue(CreateTag{}, processId, queueNumber, dataSize, &created));
  ScopedLock lock(*queue);
  // Only the creator writes the marker and empties the queue. An opener checks the marker as the
  // reading constructor does, so it never clears another process's messages.
  if (created) {
    WriteWord(*queue, 0, kMarker);
    queue->Reset();
  } else if (ReadWord(*queue, 0) != kMarker) {
    throw GSimpleException(kMsgUnknownIPCVersion);
  }
  return queue;
}

GIPCMessageQueue::~GIPCMessageQueue() = default;

// Word 4 holds the end of the last record. A value below kEmptyEnd or past the data size marks the
// queue as damaged.
bool GIPCMessageQueue::ReadEnd(int32_t* end) {
  *end = ReadWord(*this, 4);
  return *end >= kEmptyEnd && *end <= GetDataSize();
}

void GIPCMessageQueue::Reset() {
  WriteWord(*this, 4, kEmptyEnd);
}

template <class Visit>
bool GIPCMessageQueue::Walk(Visit visit) {
  int32_t end;
  if (!ReadEnd(&end))
    return false;
  for (int32_t position = kEmptyEnd; position < end;) {
    // Each record starts with an 8-byte header of kind and payload size; fewer than 8 bytes before
    // end means the end word cut a record.
    if (end - position < 8)
      return false;
    const int32_t kind = ReadWord(*this, position);
    const int32_t size = ReadWord(*this, position + 4);
    // A record must move the walk forward and stay inside the queue.
    if (size < 0 || size > end - position - 8)
      return false;
    const int32_t next = position + 8 + size;
    // Only kind 1 carries a message; other kinds are stepped over by their size. A kind 1 payload
    // needs 12 bytes for sender, id and data length.
    if (kind == 1) {
      if (size < 12)
        return false;
      const int32_t sender = ReadWord(*this, position + 8);
      const int32_t messageId = ReadWord(*this, position + 12);
      GBuffer data;
      // ReadBuffer continues at the cursor the messageId read left at position + 16, where PostAs
      // wrote the data length and bytes.
      ReadBuffer(data);
      if (GetCursor() > next)
        return false;  // the data runs past its record
      // A visitor returning true ends the walk early, and Walk still reports true.
      if (visit(GIPCMessage(sender, messageId, data)))
        return true;
    }
    position = next;
  }
  return true;
}

bool GIPCMessageQueue::PostAs(int sender, int messageId, const GBuffer& data) {
  try {
    ScopedLock lock(*this);
    const int32_t n = data.GetLength();
    int32_t end;
    if (!ReadEnd(&end))
      return false;
    // The room is computed in 64 bits so a length near INT_MAX cannot overflow. Example: 5 data
    // bytes make five 4-byte fields plus the data, 25 bytes, and need 5 + kRecordHeader bytes of
    // room.
    if (static_cast<int64_t>(GetDataSize()) - end < static_cast<int64_t>(n) + kRecordHeader)
      return false;
    // The payload size n + 12 covers sender, id and length, so Walk's position + 8 + size lands
    // just past the data.
    const int32_t fields[] = {1, n + 12, sender, messageId, n};
    SetCursor(end);
    for (const int32_t& field : fields)
      WriteInt32(&field);
    WriteBytes(data.GetData(), n);
    // The end word is written last: if a write throws midway, the partial record stays outside the
    // queue.
    WriteWord(*this, 4, GetCursor());
    return true;
  } catch (const GException&) {
    return false;
  }
}

bool GIPCMessageQueue::Post(int messageId, const GBuffer& data) {
  return PostAs(OwnProcessId(), messageId, data);
}

bool GIPCMessageQueue::PostUnique(int messageId, const GBuffer& data) {
  try {
    ScopedLock lock(*this);
    // The lock is held across the check and the post, so no other locker can add the same message
    // in between. A message already queued counts as posted.
    if (IsQueued(messageId, data))
      return true;
    return Post(messageId, data);
  } catch (const GException&) {
    return false;
  }
}

bool GIPCMessageQueue::IsQueued(int messageId, const GBuffer& data) {
  try {
    ScopedLock lock(*this);
    bool found = false;
    // Stops at the first record with the same id and equal data; the sender is not compared.
    Walk([&](const GIPCMessage& message) {
      found = message.GetMessageID() == messageId && message.GetData() == data;
      return found;
    });
    return found;
  } catch (const GException&) {
    return false;
  }
}

bool GIPCMessageQueue::ReadAll(GIPCMessageList& messages) {
  // The list is emptied first, so on any failure it holds only messages read in this call.
  while (!messages.IsEmpty())
    messages.RemoveAt(messages.GetCount() - 1);
  bool whole = false;
  try {
    ScopedLock lock(*this);
    try {
      // The visitor returns false so every record is copied. When Walk meets damage, whole is
      // false and the records before the damage stay in messages.
      whole = Walk([&](const GIPCMessage& message) {
        GSharedPtr<GIPCMessage> copy;
        copy.Reset(new GIPCMessage(message));
        messages.Append(&copy, 1);
        return false;
      });
    } catch (const GException&) {
      whole = false;
    }
    // Also after damage: a queue left as it is would hand the same messages
    // out again at every poll.
    Reset();
  } catch (const GException&) {
    return false;
  }
  return whole;
}

// ---- GIPCPairList

GIPCPairList::GIPCPairList(const GIPCName& name, int dataSize, bool* created)
    : GSharedMemoryBlock(GSessionInfo::Get()->GetSessionName(), name.GetText(), dataSize, created) {
}

std::unique_ptr<GIPCPairList> GIPCPairList::CreateForTesting(const GIPCName& name, int dataSize) {
  bool created = false;
  std::unique_ptr<GIPCPairList> list(new GIPCPairList(name, dataSize, &created));
  if (created) {
    ScopedLock lock(*list);
    // Only the creator sets the end offset; a list opened by another process keeps its pairs.
    WriteWord(*list, kEndOffset, kFirstPair);
  }
  return list;
}

GIPCPairList::~GIPCPairList() {
  // Removes this object's pairs from the shared list, newest first. Remove returns early on a
  // GException and leaves the entry in place, so the entry is then dropped here and the loop
  // always ends.
  while (!ownPairs_.IsEmpty()) {
    const std::pair<int, int> pair = ownPairs_[ownPairs_.GetCount() - 1];
    const int before = ownPairs_.GetCount();
    Remove(pair.first, pair.second);
    if (ownPairs_.GetCount() == before)
      ownPairs_.RemoveAt(before - 1);
  }
}

bool GIPCPairList::AddForTesting(int a, int b) {
  try {
    ScopedLock lock(*this);
    const int32_t end = ReadWord(*this, kEndOffset);
    // A full list or a damaged end offset refuses the pair.
    if (end < kFirstPair || end > GetDataSize() - 8)
      return false;
    WriteWord(*this, end, a);
    WriteWord(*this, end + 4, b);
    WriteWord(*this, kEndOffset, end + 8);
  } catch (const GException&) {
    return false;
  }
  const std::pair<int, int> pair(a, b);
  // The pair is recorded as own only after the shared write succeeded. Adding a pair twice records
  // it twice, and each Remove drops one.
  ownPairs_.Append(&pair, 1);
  return true;
}

void GIPCPairList::Remove(int a, int b) {
  try {
    ScopedLock lock(*this);
    const int32_t end = ReadWord(*this, kEndOffset);
    // A damaged end offset matches nothing.
    if (end >= kFirstPair && end <= GetDataSize() && (end - kFirstPair) % 8 == 0) {
      for (int32_t position = kFirstPair; position < end; position += 8) {
        if (ReadWord(*this, position) != a || ReadWord(*this, position + 4) != b)
          continue;
        // Moves the last pair into the found slot and shrinks end by 8, so pair order is not kept.
        // Example: removing X from X, Y, Z leaves Z, Y; removing Z copies Z onto itself.
        const int32_t lastA = ReadWord(*this, end - 8);
        const int32_t lastB = ReadWord(*this, end - 4);
        WriteWord(*this, kEndOffset, end - 8);
        WriteWord(*this, position, lastA);
        WriteWord(*this, position + 4, lastB);
        break;
      }
    }
  } catch (const GException&) {
    return;
  }
  // The own record is dropped even when the pair was absent from the shared list, but not when the
  // shared access threw.
  for (int i = 0; i < ownPairs_.GetCount(); ++i) {
    if (ownPairs_[i] == std::pair<int, int>(a, b)) {
      ownPairs_.RemoveAt(i);
      break;
    }
  }
}

// ---- GIPCManager

void GIPCManager::Startup() {
  std::lock_guard<std::mutex> lock(gManagerMutex);
  // Counted only once the manager exists: a failed creation starts nothing.
  if (gManagerCount == 0) {
    if (gFailCreation.exchange(false))
      throw GMemoryException();
    gManager.store(new GIPCManager);
  }
  ++gManagerCount;
}

void GIPCManager::Shutdown() {
  std::lock_guard<std::mutex> lock(gManagerMutex);
  // A Shutdown without a matching Startup does nothing.
  if (gManagerCount == 0)
    return;
  if (--gManagerCount == 0)
    delete gManager.exchange(nullptr);
}

GIPCManager* GIPCManager::Get() {
  // Reads without gManagerMutex; it is null before the first Startup and after the last Shutdown.
  return gManager.load();
}

void GIPCManager::FailNextCreationForTesting() {
  gFailCreation.store(true);
}

GIPCManager::GIPCManager() = default;

GIPCManager::~GIPCManager() {
  // Sends and polls one last time and detaches from the periodic signal. Exceptions are swallowed
  // because a destructor must not throw.
  try {
    SendPending();
    if (incomingQueue_ != nullptr) {
      PollIncoming();
      Disconnect(kPeriodicSignal);
    }
  } catch (...) {
  }
  DisconnectAll();
  // The pair list and incoming queue are deleted only when this manager owns them.
  if (ownsPairList_)
    delete pairList_;
  pairList_ = nullptr;
  if (ownsIncomingQueue_)
    delete incomingQueue_;
  incomingQueue_ = nullptr;
  // Only the handler lists are deleted, not the handlers they point to.
  handlers_.ForEach([](const unsigned&, HandlerList*& list) { delete list; });
  handlers_.Clear();
}

void GIPCManager::Receive(int signalId, const GEmptyMessage&) {
  if (signalId != kPeriodicSignal)
    return;
  SendPending();
  PollIncoming();
}

void GIPCManager::SendPending() {
  GMutexLocker lock(mutex_);
  // pending_ is taken whole, so messages kept for a retry go into pending_ for the next period,
  // not into the list being walked.
  GArray<GSharedPtr<GIPCOutgoingMessage>> sending(std::move(pending_));
  for (int i = 0; i < sending.GetCount(); ++i) {
    const GSharedPtr<GIPCOutgoingMessage>& message = sending[i];
    try {
      // Each message opens its target queue afresh. If opening throws a GException, such as for a
      // wrong marker, the message is dropped.
      GIPCMessageQueue queue(message->GetSession(), message->GetProcessID(),
                             message->GetQueueNumber());
      const bool posted = message->IsPostUnique()
                              ? queue.PostUnique(message->GetMessageID(), message->GetData())
                              : queue.Post(message->GetMessageID(), message->GetData());
      // Only a message that fits an empty queue is worth another try.
      const int64_t room = static_cast<int64_t>(queue.GetDataSize()) - GIPCMessageQueue::kEmptyEnd;
      // A refused message is kept only if its record would fit an empty queue; a larger one could
      // never be posted and is dropped.
      if (!posted && message->GetData().GetLength() + GIPCMessageQueue::kRecordHeader <= room)
        pending_.Append(&message, 1);
    } catch (const GException&) {
      // The queue is gone or unusable: the message is dropped.
    }
  }
}

void GIPCManager::PollIncoming() {
  GMutexLocker lock(mutex_);
  if (incomingQueue_ == nullptr)
    return;
  GIPCMessageList messages;
  // ReadAll empties the queue even when it is damaged, so messages with no handler are lost.
  incomingQueue_->ReadAll(messages);
  for (int i = 0; i < messages.GetCount(); ++i) {
    const GIPCMessage& message = *messages[i];
    HandlerList** list = handlers_.FindValue(static_cast<unsigned>(message.GetMessageID()));
    if (list == nullptr)
      continue;
    // Handlers run in the order they were added, with mutex_ held.
    for (GArrayIterator<GIPCMessageHandler*> it(**list); it.Next();)
      it.Get()->HandleMessage(message);
  }
}

void GIPCManager::OpenIncomingQueueForTesting(int queueNumber, int dataSize) {
  GMutexLocker lock(mutex_);
  // Only the first call opens a queue; later calls keep it, whatever their arguments.
  if (incomingQueue_ != nullptr)
    return;
  incomingQueue_ =
      GIPCMessageQueue::CreateForTesting(OwnProcessId(), queueNumber, dataSize).release();
  ownsIncomingQueue_ = true;
  // Connecting to the periodic signal makes Receive poll this queue.
  Connect(kPeriodicSignal);
}

void GIPCManager::AddHandlerForTesting(int messageId, GIPCMessageHandler* handler) {
  GMutexLocker lock(mutex_);
  const unsigned id = static_cast<unsigned>(messageId);
  HandlerList** list = handlers_.FindValue(id);
  if (list == nullptr) {
    // The unique_ptr frees the new list if Insert throws. The value is looked up again because
    // Insert may grow the table and move its slots.
    auto fresh = std::make_unique<HandlerList>();
    handlers_.Insert(id, fresh.get());
    list = handlers_.FindValue(id);
    fresh.release();
  }
  (*list)->Append(&handler, 1);
}

void GIPCManager::RemoveHandlerForTesting(int messageId, GIPCMessageHandler* handler) {
  GMutexLocker lock(mutex_);
  HandlerList** list = handlers_.FindValue(static_cast<unsigned>(messageId));
  if (list == nullptr)
    return;
  for (int i = 0; i < (*list)->GetCount(); ++i) {
    // Only the first match is removed. A handler added twice stays once, and an emptied list stays
    // in the table.
    if ((**list)[i] == handler) {
      (*list)->RemoveAt(i);
      return;
    }
  }
}

void GIPCManager::QueueMessageForTesting(const GSharedPtr<GIPCOutgoingMessage>& message) {
  GMutexLocker lock(mutex_);
  // The message is sent by the next SendPending.
  pending_.Append(&message, 1);
}

int GIPCManager::GetPendingCountForTesting() {
  GMutexLocker lock(mutex_);
  return pending_.GetCount();
}
