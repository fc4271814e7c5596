#pragma once
#include "ui/StdListRowContainer.h"

// The row of a data object that answers IContainer: it keeps PROP_EXPANDED and holds the
// rows of the data object's members. Made as CHeapObject<CStdListNode>.
class CStdListNode : public CStdListRowContainer {
  public:
    explicit CStdListNode(IListHost* host) : CStdListRowContainer(Kind::Node, host) {}
};
