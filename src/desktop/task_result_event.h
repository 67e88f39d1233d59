#pragma once

#include <QEvent>
#include <QObject>
#include <memory>
#include <mutex>

#include "automation/result_sink.h"

namespace razirov {

// A worker's result on its way to the main frame. Deleting the event (also
// unhandled, when the frame goes away first) deletes the payload.
class TaskResultEvent final : public QEvent {
 public:
  static QEvent::Type EventType();

  TaskResultEvent(TaskResultKind kind, std::unique_ptr<TaskPayload> payload)
      : QEvent(EventType()), m_kind(kind), m_payload(std::move(payload)) {}

  TaskResultKind Kind() const { return m_kind; }
  TaskPayload* Payload() const { return m_payload.get(); }

 private:
  TaskResultKind m_kind;
  std::unique_ptr<TaskPayload> m_payload;
};

// Hands worker results to the receiver's thread as queued events. Once
// closed (the receiver is going away) every post is refused and its payload
// destroyed. Safe to call from any thread.
class QueuedEventSink final : public ResultSink {
 public:
  explicit QueuedEventSink(QObject* receiver) : m_receiver(receiver) {}

  bool Post(TaskResultKind kind, std::unique_ptr<TaskPayload> payload) override;

  // After this returns no post is in progress and none will succeed.
  void Close();

 private:
  std::mutex m_mutex;
  QObject* m_receiver;
};

}  // namespace razirov
