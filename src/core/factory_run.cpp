/*
 * Keeps, per step of a run, the requests sent and the answer each received, and derives a step's
 * result from them on demand. begin selects the step that sent appends to; replied searches all
 * steps, so a late reply still reaches a request of an earlier one.
 */
#include "core/factory_run.h"

#include "core/line.h"

namespace core::factory {

namespace {

std::string_view chars(std::string_view word, std::size_t from, std::size_t count) {
    // substr throws when from lies past the end; short words give an empty or shortened view
    // instead.
    return from < word.size() ? word.substr(from, count) : std::string_view();
}

bool pairs(std::string_view requestId, std::string_view replyId) {
    return replyIdOf(requestId) == replyId;
}

bool echoes(std::string_view requestD1, std::string_view replyD1) {
    // Without the size test two empty words would count as an echo.
    const std::string_view sub = chars(requestD1, 0, 2);
    return sub.size() == 2 && chars(replyD1, 0, 2) == sub;
}

} // namespace

std::optional<bool> answerOf(std::string_view requestId, std::string_view requestD1, std::string_view replyId,
                             std::string_view replyD1) {
    if (!pairs(requestId, replyId))
        return std::nullopt;
    // "AA" first: a plain value may begin with the same two digits as a reply.
    if (chars(replyD1, 0, 2) == "AA")
        return true;
    return echoes(requestD1, replyD1) && chars(replyD1, 2, 2) == "AA";
}

void RunRecord::begin(std::size_t i) {
    if (i >= steps_.size())
        return;
    steps_[i].run = true;
    current_ = i;
}

void RunRecord::sent(std::string_view id, std::string_view d1) {
    if (current_)
        steps_[*current_].sent.push_back({std::string(id), std::string(d1), std::nullopt});
}

bool RunRecord::replied(std::string_view id, std::string_view d1) {
    // Fallback: the oldest open request that pairs, used when no open request has its sub-code
    // echoed.
    Sent *first = nullptr;
    for (Step &step : steps_) {
        for (Sent &s : step.sent) {
            if (s.answer || !pairs(s.id, id))
                continue;
            // With requests "01" and "02" open under one identifier, a reply "02AA" settles the
            // second. A reply starting with "AA" names no sub-code and goes to the oldest.
            if (echoes(s.d1, d1) && chars(d1, 0, 2) != "AA") {
                s.answer = answerOf(s.id, s.d1, id, d1);
                return true;
            }
            if (!first)
                first = &s;
        }
    }
    if (!first)
        return false;
    first->answer = answerOf(first->id, first->d1, id, d1);
    return true;
}

StepResult RunRecord::result(std::size_t i) const {
    const Step &step = steps_.at(i);
    if (!step.run)
        return StepResult::NotRun;
    if (step.sent.empty())
        return StepResult::NotSent;
    bool open = false;
    for (const Sent &s : step.sent) {
        // One refusal outweighs requests still open, so the loop can stop here.
        if (s.answer && !*s.answer)
            return StepResult::Refused;
        open = open || !s.answer;
    }
    return open ? StepResult::Waiting : StepResult::Acknowledged;
}

// Each step lands in exactly one counter, so the five add up to size().
RunRecord::Counts RunRecord::counts() const {
    Counts c;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        switch (result(i)) {
        case StepResult::NotRun:
            ++c.notRun;
            break;
        case StepResult::NotSent:
            ++c.notSent;
            break;
        case StepResult::Waiting:
            ++c.waiting;
            break;
        case StepResult::Acknowledged:
            ++c.acknowledged;
            break;
        case StepResult::Refused:
            ++c.refused;
            break;
        }
    }
    return c;
}

} // namespace core::factory
