// Inter-process messaging: validated IPC names, message queues and pair lists
// in shared-memory blocks, and the process-wide IPC manager.
#pragma once

#include <cstdint>
#include <memory>

#include "GArray.h"
#include "GBuffer.h"
#include "GHashTable.h"
#include "GMutex.h"
#include "GSharedMemoryBlock.h"
#include "GSharedPtr.h"
#include "GSignal.h"

class GString;

// A part of an IPC object name: ASCII letters, digits and '_' only (may be
// empty). Parts are joined with a separator, empty in this system.
class GIPCName {
 public:
  GIPCName() = default;
  // Throws GSimpleException 40162 for any other byte (or, with a non-empty
  // separator, a first or last byte equal to the separator's first one).
  explicit GIPCName(const char* text);
  // The text's ASCII bytes; 40162 when it holds a character outside ASCII or
  // an invalid byte.
  explicit GIPCName(const GString& text);

  const GBuffer& GetText() const { return bytes_; }

  // a, the separator and b. Throws 40162 as the constructors.
  static GIPCName Join(const GIPCName& a, const GIPCName& b);
  // A copy of the registered part `number`, or an empty name.
  static GIPCName GetPredefined(int number);

  // Framework start: registers the parts 1 "P", 2 "G", 3 "M", 101 "MQ",
  // 102 "KZ", 201 "GIPC", 202 "GIPCTest". Framework stop: empties the table.
  static void InitTable();
  static void ClearTable();

 private:
  // Checks bytes_ (40162).
  void Validate() const;

  GBuffer bytes_;
};

// A message read from a queue.
class GIPCMessage {
 public:
  GIPCMessage(int senderId, int messageId, const GBuffer& data)
      : senderId_(senderId), messageId_(messageId), data_(data) {}

  int GetSenderID() const { return senderId_; }
  int GetMessageID() const { return messageId_; }
  const GBuffer& GetData() const { return data_; }

 private:
  int senderId_;
  int messageId_;
  GBuffer data_;
};

// A message waiting to be sent to the queue `queueNumber` of process
// `processId`. With `postUnique`, it is posted only when no equal message (same
// id and bytes) is queued there.
class GIPCOutgoingMessage {
 public:
  GIPCOutgoingMessage(int session,
                      int processId,
                      int queueNumber,
                      int messageId,
                      const GBuffer& data,
                      bool postUnique)
      : session_(session),
        processId_(processId),
        queueNumber_(queueNumber),
        messageId_(messageId),
        data_(data),
        postUnique_(postUnique) {}

  int GetSession() const { return session_; }
  int GetProcessID() const { return processId_; }
  int GetQueueNumber() const { return queueNumber_; }
  int GetMessageID() const { return messageId_; }
  const GBuffer& GetData() const { return data_; }
  bool IsPostUnique() const { return postUnique_; }

 private:
  int session_;
  int processId_;
  int queueNumber_;
  int messageId_;
  GBuffer data_;
  bool postUnique_;
};

// Receives the incoming messages of the ids it is registered for.
class GIPCMessageHandler {
 public:
  virtual ~GIPCMessageHandler() = default;
  virtual void HandleMessage(const GIPCMessage& message) = 0;
};

using GIPCMessageList = GArray<GSharedPtr<GIPCMessage>>;

// A message queue of a process: a shared-memory block named "P<pid>MQ<n>"
// whose data area holds a format marker 1, the end offset of the records
// (8 when empty) and the records back to back: kind (1 = message), size
// (bytes after kind and size: data length + 12), sender pid, message id, data
// length, data. Records of other kinds are skipped.
//
// Every operation holds the block's lock for its whole duration. The queue is
// outside input: an end offset outside the data area, or a record whose size
// would not move the walk forward or would leave the queue, is damage.
class GIPCMessageQueue : public GSharedMemoryBlock {
 public:
  static constexpr int kMarker = 1;
  static constexpr int kEmptyEnd = 8;
  static constexpr int kRecordHeader = 20;

  // Opens the existing queue `queueNumber` of process `processId`. Throws the
  // block's errors (40165 when there is no such queue), 40154 when its marker
  // is not 1, 40162 for a negative number.
  GIPCMessageQueue(int session, int processId, int queueNumber);
  // Creates (or opens) the queue with dataSize bytes and makes a new one
  // empty. What the owner of a queue does; only tests need it here.
  static std::unique_ptr<GIPCMessageQueue> CreateForTesting(int processId,
                                                            int queueNumber,
                                                            int dataSize);
  ~GIPCMessageQueue() override;

  // Appends a message from `sender`; false when it does not fit, when the
  // queue is damaged or on any error (the queue is then unchanged).
  bool PostAs(int sender, int messageId, const GBuffer& data);
  // PostAs with this process's id.
  bool Post(int messageId, const GBuffer& data);
  // True without posting when an equal message is queued; else Post. The
  // test and the post are one step for other processes.
  bool PostUnique(int messageId, const GBuffer& data);
  // True when a message with this id and byte-equal data is queued.
  bool IsQueued(int messageId, const GBuffer& data);
  // Empties `messages`, then appends every queued message in order and
  // empties the queue. On damage the messages read before it are kept, the
  // queue is emptied all the same (so nothing is delivered twice) and the
  // result is false. Never throws.
  bool ReadAll(GIPCMessageList& messages);

  // "P" + pid + "MQ" + number. Throws 40162 for a negative number.
  static GIPCName MakeQueueName(int processId, int queueNumber);

 private:
  struct CreateTag {};
  GIPCMessageQueue(CreateTag, int processId, int queueNumber, int dataSize, bool* created);

  // Reads the end offset; false when it lies outside the records' area.
  bool ReadEnd(int32_t* end);
  // Calls visit(message) for each message record in order; false on damage.
  template <class Visit>
  bool Walk(Visit visit);
  // Writes the empty queue's end offset.
  void Reset();
};

// A shared list of integer pairs: the end offset at data offset 8 (12 when
// empty), pairs of 32-bit integers from offset 12. Each process also keeps
// the pairs it entered, and removes them when it closes the list.
class GIPCPairList : public GSharedMemoryBlock {
 public:
  static constexpr int kEndOffset = 8;
  static constexpr int kFirstPair = 12;

  // Creates (or opens) the list `name` with dataSize bytes and makes a new
  // one empty. Only tests need it here.
  static std::unique_ptr<GIPCPairList> CreateForTesting(const GIPCName& name, int dataSize);
  // Removes this process's pairs from the shared list, then closes it.
  ~GIPCPairList() override;

  // Enters (a, b) in the shared list and in this process's own list; false
  // when it does not fit. Only tests need it here.
  bool AddForTesting(int a, int b);
  // Removes (a, b) from the shared list, moving the last pair into its place,
  // and one equal pair from the own list. Never throws.
  void Remove(int a, int b);
  int GetOwnPairCount() const { return ownPairs_.GetCount(); }

 private:
  GIPCPairList(const GIPCName& name, int dataSize, bool* created);

  GArray<std::pair<int, int>> ownPairs_;
};

// The process-wide IPC manager: the handlers of incoming messages by id, the
// messages still to be sent, and the process's own incoming queue. On
// framework signal 101 it sends what is pending and delivers what came in.
// In this system it only starts and stops; the rest serves tests.
class GIPCManager : public GReceiver<GEmptyMessage> {
 public:
  static constexpr int kPeriodicSignal = 101;

  // Framework start and stop: reference-counted creation and deletion of the
  // singleton. Nested starts only count; a start whose creation throws
  // counts nothing.
  static void Startup();
  static void Shutdown();
  // The singleton, or null outside Startup/Shutdown.
  static GIPCManager* Get();
  // Makes the next creation by Startup throw GMemoryException.
  static void FailNextCreationForTesting();

  GIPCManager();
  // Sends what is pending once more, delivers what came in, closes the own
  // queue and the pair list.
  ~GIPCManager() override;

  // On 101: SendPending, then PollIncoming. Other ids are ignored.
  void Receive(int signalId, const GEmptyMessage& message) override;

  // Posts every pending message to its queue, in order. A message that does
  // not fit now stays pending; one whose queue cannot be opened, or that
  // could never fit in it, is dropped.
  void SendPending();
  // Reads the own queue and hands each message to the handlers of its id,
  // in registration order. Handlers may be added or removed meanwhile.
  void PollIncoming();

  // What an application using the messaging would do; only tests need it.
  // Creates this process's queue `queueNumber`, owned by the manager, and
  // connects to signal 101.
  void OpenIncomingQueueForTesting(int queueNumber, int dataSize);
  void AddHandlerForTesting(int messageId, GIPCMessageHandler* handler);
  void RemoveHandlerForTesting(int messageId, GIPCMessageHandler* handler);
  void QueueMessageForTesting(const GSharedPtr<GIPCOutgoingMessage>& message);
  int GetPendingCountForTesting();

 private:
  using HandlerList = GArray<GIPCMessageHandler*>;

  GMutex mutex_;  // guards the lists; recursive, so handlers may call in
  bool ownsIncomingQueue_ = false;
  GIPCMessageQueue* incomingQueue_ = nullptr;
  bool ownsPairList_ = false;
  GIPCPairList* pairList_ = nullptr;
  GArray<GSharedPtr<GIPCOutgoingMessage>> pending_;
  // Lists live at stable addresses so that a walk survives the table's growth.
  GHashTable<unsigned, HandlerList*> handlers_;
};
