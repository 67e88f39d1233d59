/*
 * Registers the custom event type once, on first use, and implements the queued sink. Post and
 * Close take the same mutex, so Close cannot return while a post to the receiver is still under
 * way, and a post after Close returns false without posting.
 */
#include "desktop/task_result_event.h"

#include <QCoreApplication>

namespace razirov {

QEvent::Type TaskResultEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool QueuedEventSink::Post(TaskResultKind kind, std::unique_ptr<TaskPayload> payload) {
  std::lock_guard lock(m_mutex);
  if (m_receiver == nullptr) return false;
  QCoreApplication::postEvent(m_receiver, new TaskResultEvent(kind, std::move(payload)));
  return true;
}

void QueuedEventSink::Close() {
  std::lock_guard lock(m_mutex);
  m_receiver = nullptr;
}

}  // namespace razirov
