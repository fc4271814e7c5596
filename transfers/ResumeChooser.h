#pragma once
// The question a new download asks when an incomplete file or a running download could continue
// it: a new file, one of the listed candidates, or a file the user browses for. The window layer
// registers the dialog (services().resumeChooser); while none is registered the question gets
// the answer the dialog would give to OK as it opens.
#include <string>
#include <vector>

#include "core/Services.h"
#include "transfers/Download.h"

struct ResumeQuestion {
    std::string fileName;                     // the new incomplete file's path (shown cleaned)
    std::string fromText;                     // "from <user> on <network>"
    std::string incomingFolder;               // where browsing starts
    std::vector<ResumeCandidate> candidates;  // in display order (SortResumeCandidates)
};

struct ResumeChoice {
    enum class Kind { Cancelled, NewFile, Listed, Browsed };
    Kind kind = Kind::NewFile;
    std::string path;  // the listed candidate's or the browsed file's path
};

class IResumeChooser {
  public:
    virtual ~IResumeChooser() = default;
    // Modal; the event loop keeps running inside.
    virtual ResumeChoice Choose(const ResumeQuestion& question) = 0;
};

// Display order: unused incomplete files ('0') before the rest, each group by decreasing bytes;
// then compatible running downloads ('2') move to the front in their order.
void SortResumeCandidates(std::vector<ResumeCandidate>& candidates);
// One list line: the cleaned file name of the path, three spaces, the label.
std::string ResumeCandidateLine(const ResumeCandidate& candidate);
// True when the dialog opens with "resume from" selected: some record is '0' or '2'.
bool PrefersResume(const std::vector<ResumeCandidate>& candidates);
// OK on the dialog as it opens: the first record when PrefersResume, else a new file.
ResumeChoice DefaultResumeChoice(const std::vector<ResumeCandidate>& sorted);
// Sorts the candidates and asks services().resumeChooser, or answers DefaultResumeChoice.
ResumeChoice ChooseResume(ResumeQuestion question);
