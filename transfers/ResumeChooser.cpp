/*
 * Orders the files a new download could continue and gets the answer from the registered chooser,
 * or by default without one. ChooseResume sorts its own copy first, because the default answer
 * takes the front record.
 */
#include "transfers/ResumeChooser.h"

#include <algorithm>

#include "core/IncompleteName.h"

void SortResumeCandidates(std::vector<ResumeCandidate>& candidates) {
    // Example: '1' with 900 bytes, '0' with 100 and '2' with 50 sort to '0', '1', '2'; the
    // partition below then gives '2', '0', '1'.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ResumeCandidate& a, const ResumeCandidate& b) {
                         const bool aUnused = a.type == '0';
                         const bool bUnused = b.type == '0';
                         if (aUnused != bUnused) return aUnused;
                         return a.bytes > b.bytes;
                     });
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const ResumeCandidate& c) { return c.type == '2'; });
}

std::string ResumeCandidateLine(const ResumeCandidate& candidate) {
    return GetPathFileName(CleanIncompleteName(candidate.path)) + "   " + candidate.label;
}

bool PrefersResume(const std::vector<ResumeCandidate>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const ResumeCandidate& c) { return c.type == '0' || c.type == '2'; });
}

ResumeChoice DefaultResumeChoice(const std::vector<ResumeCandidate>& sorted) {
    // In a sorted list a true PrefersResume means that the front record is itself a '2' or a '0'.
    if (sorted.empty() || !PrefersResume(sorted)) return {ResumeChoice::Kind::NewFile, {}};
    return {ResumeChoice::Kind::Listed, sorted.front().path};
}

ResumeChoice ChooseResume(ResumeQuestion question) {
    SortResumeCandidates(question.candidates);
    if (IResumeChooser* chooser = services().resumeChooser) return chooser->Choose(question);
    return DefaultResumeChoice(question.candidates);
}
