/*
 * Checks who owns a payload passed to PostTaskResult. A delivered payload lives on inside the sink
 * until the taken results are dropped. A payload refused by a closed sink or a null receiver is
 * destroyed before the call returns.
 */
#include "automation/result_sink.h"

#include <gtest/gtest.h>

#include "automation/collecting_sink.h"

namespace razirov {
namespace {

// Sets the caller's flag when destroyed, so the test can see exactly when the payload dies.
struct TrackedPayload : TaskPayload {
  explicit TrackedPayload(bool& destroyed) : m_destroyed(destroyed) {}
  ~TrackedPayload() override { m_destroyed = true; }
  bool& m_destroyed;
};

TEST(PostTaskResult, DeliveredPayloadBelongsToTheReceiverAndRefusedOneIsDestroyed) {
  CollectingSink sink;
  bool delivered = false;
  EXPECT_TRUE(PostTaskResult(&sink, TaskResultKind::DiffReady,
                             std::make_unique<TrackedPayload>(delivered)));
  EXPECT_FALSE(delivered);

  sink.Close();  // the receiving window is gone
  bool refused = false;
  EXPECT_FALSE(
      PostTaskResult(&sink, TaskResultKind::DiffReady, std::make_unique<TrackedPayload>(refused)));
  EXPECT_TRUE(refused);

  bool noReceiver = false;
  EXPECT_FALSE(PostTaskResult(nullptr, TaskResultKind::DiffReady,
                              std::make_unique<TrackedPayload>(noReceiver)));
  EXPECT_TRUE(noReceiver);

  auto results = sink.Take();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, TaskResultKind::DiffReady);
  // Destroying the taken results destroys the payload, so Take handed ownership to the caller.
  results.clear();
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace razirov
