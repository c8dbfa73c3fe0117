// The record of one automated run of the factory window: which requests each
// step sent and how the replies answered them. No Qt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::factory {

enum class StepResult : unsigned char {
    NotRun,       // the run ended before it
    NotSent,      // run, but nothing went out (input refused, link stopped)
    Waiting,      // sent, not every request answered yet; unanswered once the run is over
    Acknowledged, // every request answered with "AA"
    Refused,      // some request answered without "AA"
};

// How a reply answers a request whose reply identifier it carries: "AA" at
// d1[1..2], or the request's d1[1..2] echoed (a sub-code) and then "AA".
// Anything else refuses. Nothing when the identifiers do not pair.
std::optional<bool> answerOf(std::string_view requestId, std::string_view requestD1, std::string_view replyId,
                             std::string_view replyD1);

class RunRecord {
public:
    explicit RunRecord(std::size_t steps = 0) : steps_(steps) {}

    std::size_t size() const { return steps_.size(); }
    // Step i (from 0) runs now; what is sent until the next begin is its.
    void begin(std::size_t i);
    // The step begun last; nothing before the first begin.
    std::optional<std::size_t> current() const { return current_; }
    void sent(std::string_view id, std::string_view d1);
    // Answers the oldest open request the reply pairs with (one whose
    // sub-code it echoes first). False when it answers none.
    bool replied(std::string_view id, std::string_view d1);

    StepResult result(std::size_t i) const;

    struct Counts {
        int acknowledged = 0;
        int refused = 0;
        int waiting = 0;
        int notSent = 0;
        int notRun = 0;
    };
    Counts counts() const;

private:
    struct Sent {
        std::string id;
        std::string d1;
        std::optional<bool> answer;
    };
    struct Step {
        bool run = false;
        std::vector<Sent> sent;
    };
    std::vector<Step> steps_;
    std::optional<std::size_t> current_;
};

} // namespace core::factory
