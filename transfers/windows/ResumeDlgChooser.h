#pragma once
// The resume chooser of the windowed program: the "File Download" dialog, modal.
#include "transfers/ResumeChooser.h"

class CResumeDlgChooser final : public IResumeChooser {
  public:
    ResumeChoice Choose(const ResumeQuestion& question) override;
};
