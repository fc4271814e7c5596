#pragma once
#include "ui/StdListRow.h"

// The row of any data object that is no container. Made as CHeapObject<CStdListLeaf>.
class CStdListLeaf : public CStdListRow {
  public:
    explicit CStdListLeaf(IListHost* host) : CStdListRow(Kind::Leaf, host) {}
};
