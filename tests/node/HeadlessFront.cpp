// bin/tulgo_node: no windows; the node runs on the platform loop alone.
#include "node/NodeFront.h"

namespace node {

std::unique_ptr<INodeFront> MakeNodeFront(int&, char**) {
    return nullptr;
}

}  // namespace node
