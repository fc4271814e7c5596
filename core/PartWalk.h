#pragma once
#include <utility>

#include "core/ItemInterfaces.h"

// An object of the item object model is assembled from parts in a fixed order, and a request
// that several parts may answer walks them in that order. Each operation uses one mapping of
// a part's answer to "stop with this result" or "ask the next part".
enum class WalkMapping : uint8_t {
    // Property gets and sets, queries, relays: a non-negative answer or E_FAIL stops; any
    // other failure asks the next part.
    Plain,
    // Commands, clicks and notices that every part may see: only HANDLED stops.
    HandledOnly,
    // The last step of a paint or click request: always stops, a failure becomes E_FAIL.
    Final,
    // Paint, menu, command and click requests of the library's items: anything but
    // E_NOTIMPL stops.
    AnyAnswer,
    // Loading and saving: every part does its share; 0 and E_NOTIMPL go on, anything else
    // stops. A walk that runs out answers 0.
    EveryPart,
};

struct StepOutcome {
    bool stops;
    ItemResult result;
};

// Inlined where the walk's mapping is known, so each step's test folds to one comparison.
[[gnu::always_inline]] constexpr StepOutcome MapStep(WalkMapping mapping, ItemResult r) {
    switch (mapping) {
        case WalkMapping::Plain:
            return {IsFinalResult(r), r};
        case WalkMapping::HandledOnly:
            return {r == HANDLED, r};
        case WalkMapping::Final:
            return {true, r < 0 ? E_FAIL : r};
        case WalkMapping::AnyAnswer:
            return {r != E_NOTIMPL, r};
        case WalkMapping::EveryPart:
            return {r != S_OK && r != E_NOTIMPL, r};
    }
    return {true, r};
}

// What a walk answers when no step stopped it.
constexpr ItemResult WalkRanOut(WalkMapping mapping) {
    return mapping == WalkMapping::EveryPart ? S_OK : E_NOTIMPL;
}

// Marks a step that is mapped as the final step of its walk, whatever the walk's mapping.
template <class F>
struct FinalStep {
    F step;
};
template <class F>
FinalStep<F> Final(F step) {
    return FinalStep<F>{std::move(step)};
}

namespace partwalk_detail {
template <class F>
StepOutcome Run(WalkMapping mapping, F& step) {
    return MapStep(mapping, step());
}
template <class F>
StepOutcome Run(WalkMapping, FinalStep<F>& step) {
    return MapStep(WalkMapping::Final, step.step());
}
}  // namespace partwalk_detail

// Runs the steps (callables answering ItemResult) in order under one mapping.
template <class... Steps>
ItemResult WalkParts(WalkMapping mapping, Steps&&... steps) {
    bool stopped = false;
    ItemResult result = WalkRanOut(mapping);
    auto run = [&](auto& step) {
        if (stopped) return;
        StepOutcome o = partwalk_detail::Run(mapping, step);
        if (o.stops) {
            stopped = true;
            result = o.result;
        }
    };
    (run(steps), ...);
    return result;
}

// A part's QueryInterface step: answers the listed interfaces of self, in order.
template <class... Interfaces, class Self>
ItemResult AnswerInterfaces(Self* self, const InterfaceId& id, void** out) {
    ItemResult r = E_NOTIMPL;
    auto one = [&](auto* asInterface, const InterfaceId& candidate) {
        if (r == E_NOTIMPL && id == candidate) {
            *out = asInterface;
            r = S_OK;
        }
    };
    (one(static_cast<Interfaces*>(self), Interfaces::kId), ...);
    return r;
}

// Compare, store, notify. store(&previous) walks the store steps of the parts (plain
// mapping) and leaves the replaced value in previous; notify(previous) runs only when the
// value changed. A walk that failed or found no owner notifies nobody.
template <class Previous, class Value, class Store, class Notify>
ItemResult RunSetRule(const Value& value, Store&& store, Notify&& notify) {
    Previous previous{};
    ItemResult r = store(&previous);
    if (r < 0) return r == E_FAIL ? E_FAIL : E_NOTIMPL;
    if (!(previous == value)) notify(previous);
    return S_OK;
}
