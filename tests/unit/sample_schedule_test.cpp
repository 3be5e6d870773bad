// The main loop's sampling schedule on a simulated clock: when the next
// sample is due, and whole runs of the loop's decisions under a stream of
// input, which must never postpone a sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "spikewatch.h"

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;

TEST(SampleSchedule, NextSampleIsOnePeriodAfterTheOneDue) {
    const struct {
        const char* name;
        int64_t due, now, next;
    } cases[] = {
        {"taken_on_time", 10 * kSecond, 10 * kSecond, 10 * kSecond + 500 * kMs},
        {"taken_late_keeps_the_grid", 10 * kSecond, 10 * kSecond + 30 * kMs, 10 * kSecond + 500 * kMs},
        {"taken_just_under_a_period_late", 10 * kSecond, 10 * kSecond + 499 * kMs, 10 * kSecond + 500 * kMs},
        {"taken_a_whole_period_late", 10 * kSecond, 10 * kSecond + 500 * kMs, 11 * kSecond},
        {"after_a_suspension_no_catch_up", 10 * kSecond, 70 * kSecond + 123 * kMs, 70 * kSecond + 623 * kMs},
    };
    for (const auto& c : cases) EXPECT_EQ(next_sample_due(c.due, c.now), c.next) << c.name;
}

TEST(SampleSchedule, MoreThanFourPeriodsWithoutASampleIsAPause) {
    const struct {
        const char* name;
        int64_t since_last;
        bool paused;
    } cases[] = {
        {"on_time", 500 * kMs, false},
        {"a_slow_frame", 900 * kMs, false},
        {"three_samples_skipped", 2 * kSecond, false},
        {"just_over_four_periods", 2 * kSecond + 1, true},
        {"stopped_for_twenty_seconds", 20 * kSecond, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sampling_paused(10 * kSecond, 10 * kSecond + c.since_last), c.paused) << c.name;
    }
}

TEST(SampleSchedule, ADueSampleComesBeforeQueuedInput) {
    const struct {
        const char* name;
        int64_t now, due;
        bool queued;
        LoopStep step;
    } cases[] = {
        {"due_with_input_queued", 500 * kMs, 500 * kMs, true, LoopStep::Sample},
        {"overdue_with_input_queued", 520 * kMs, 500 * kMs, true, LoopStep::Sample},
        {"due_without_input", 500 * kMs, 500 * kMs, false, LoopStep::Sample},
        {"not_due_input_queued", 499 * kMs, 500 * kMs, true, LoopStep::TakeEvent},
        {"not_due_nothing_queued", 100 * kMs, 500 * kMs, false, LoopStep::Wait},
    };
    for (const auto& c : cases) EXPECT_EQ(next_loop_step(c.now, c.due, c.queued), c.step) << c.name;
}

// The loop of the program on a simulated clock: input arrives every
// `event_every`, handling one event costs `event_cost` and a sample costs
// `sample_cost`; the idle wait ends at the next input or when the sample is
// due. Returns the times at which samples were taken in the first `span`
// and the quarter second after it (a sample due at `span` may wait for the
// event being handled then).
std::vector<int64_t> simulate(int64_t span, int64_t event_every, int64_t event_cost, int64_t sample_cost) {
    std::vector<int64_t> samples;
    int64_t now = 0, due = kSamplePeriodUsec;
    int64_t taken = 0;  // events handled so far; event k arrives at k * event_every
    auto arrived = [&] { return event_every > 0 ? now / event_every + 1 : 0; };
    while (now < span + kSamplePeriodUsec / 2) {
        switch (next_loop_step(now, due, arrived() > taken)) {
            case LoopStep::Sample:
                samples.push_back(now);
                due = next_sample_due(due, now);
                now += sample_cost;
                break;
            case LoopStep::TakeEvent:
                ++taken;
                now += event_cost;
                break;
            case LoopStep::Wait: {
                int64_t wake = due;
                if (event_every > 0) wake = std::min(wake, taken * event_every);
                now = std::max(now + 1, wake);
                break;
            }
        }
    }
    return samples;
}

TEST(SampleSchedule, InputStreamsNeverPostponeSamples) {
    const struct {
        const char* name;
        int64_t event_every, event_cost, sample_cost;
    } cases[] = {
        {"no_input", 0, 0, 3 * kMs},
        {"pointer_at_100_hz", 10 * kMs, 2 * kMs, 3 * kMs},
        {"pointer_at_1000_hz", 1 * kMs, 200, 3 * kMs},
        {"handling_slower_than_input", 10 * kMs, 15 * kMs, 3 * kMs},
        {"slow_samples", 10 * kMs, 2 * kMs, 120 * kMs},
    };
    for (const auto& c : cases) {
        std::vector<int64_t> samples = simulate(10 * kSecond, c.event_every, c.event_cost, c.sample_cost);
        ASSERT_EQ(samples.size(), 20u) << c.name;
        // Each sample is taken once the one event being handled when it fell
        // due is done, never later, and its due time is k half-seconds.
        const int64_t slack = std::max(c.event_cost, int64_t{1});
        for (size_t k = 0; k < samples.size(); ++k) {
            const int64_t due = static_cast<int64_t>(k + 1) * kSamplePeriodUsec;
            EXPECT_GE(samples[k], due) << c.name << " sample " << k;
            EXPECT_LE(samples[k], due + slack) << c.name << " sample " << k;
        }
    }
}

}  // namespace
