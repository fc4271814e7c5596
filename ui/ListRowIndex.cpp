/*
 * Keeps nodes in a binary tree whose in-order walk is the member order and in which a parent's
 * priority is not below its children's. Random priorities keep the tree shallow, and each node's
 * sum lets Find skip whole subtrees. The same order is threaded through prev and next, so inserts
 * and removals must mend both the tree and the thread. Find remembers its last answer, and each
 * change of order or weight forgets it, because the remembered start row may have moved.
 */
#include "ui/ListRowIndex.h"

namespace {

// Steps Find takes on from its last answer before it searches from the top.
constexpr int kCursorSteps = 8;

CListRowIndex::Node* Leftmost(CListRowIndex::Node* n) {
    while (n && n->left) n = n->left;
    return n;
}

CListRowIndex::Node* Rightmost(CListRowIndex::Node* n) {
    while (n && n->right) n = n->right;
    return n;
}

}  // namespace

CListRowIndex::Node* CListRowIndex::First() const {
    return Leftmost(m_root);
}

// A xorshift step: a seed other than zero never turns into zero, where it would stick.
uint32_t CListRowIndex::NextPriority() {
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

void CListRowIndex::Prepare(Node* node) {
    Forget();
    node->left = node->right = node->up = node->prev = node->next = nullptr;
    node->priority = NextPriority();
    // The weight is the one the node brings along, so it can be set before the node is inserted. A
    // node still linked must not come here, since its links are overwritten.
    node->sum = node->weight;
    node->indexed = true;
}

// Lifts x above its parent, which must exist. The subtree between the two changes sides, so the
// member order and the prev and next links stay as they are.
void CListRowIndex::Rotate(Node* x) {
    Node* p = x->up;
    if (p->left == x) {
        p->left = x->right;
        if (x->right) x->right->up = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (x->left) x->left->up = p;
        x->left = p;
    }
    x->up = p->up;
    if (!x->up) {
        m_root = x;
    } else if (x->up->left == p) {
        x->up->left = x;
    } else {
        x->up->right = x;
    }
    p->up = x;
    // p lies below x now, so its sum must be made first.
    Update(p);
    Update(x);
}

void CListRowIndex::Hang(Node* node, Node* parent, bool asLeft) {
    node->up = parent;
    if (!parent) {
        m_root = node;
    } else if (asLeft) {
        parent->left = node;
        // The side taken must be empty; that makes the parent the direct neighbour in member
        // order, and its old neighbour on that side becomes the node's other one.
        node->next = parent;
        node->prev = parent->prev;
    } else {
        parent->right = node;
        node->prev = parent;
        node->next = parent->next;
    }
    if (node->prev) node->prev->next = node;
    if (node->next) node->next->prev = node;
    ++m_size;
    while (node->up && node->up->priority < node->priority) Rotate(node);
    // The rotations mended only the pairs they turned; the nodes above the final place still lack
    // the new weight.
    for (Node* n = node; n; n = n->up) Update(n);
}

void CListRowIndex::InsertBefore(Node* node, Node* before) {
    Prepare(node);
    if (!before) {
        Hang(node, Rightmost(m_root), false);
    } else if (!before->left) {
        Hang(node, before, true);
    } else {
        // The place just before a node with a left subtree is the free right side of that
        // subtree's last node.
        Hang(node, Rightmost(before->left), false);
    }
}

void CListRowIndex::PushFront(Node* node) {
    Prepare(node);
    Hang(node, Leftmost(m_root), true);
}

void CListRowIndex::Erase(Node* node) {
    if (!node->indexed) return;
    Forget();
    while (node->left || node->right) {
        // The child with the higher priority goes up, which keeps the priorities in order while
        // the node sinks until it is a leaf.
        Node* child = !node->left                                    ? node->right
                      : !node->right                                 ? node->left
                      : node->left->priority > node->right->priority ? node->left
                                                                     : node->right;
        Rotate(child);
    }
    Node* p = node->up;
    if (!p) {
        m_root = nullptr;
    } else if (p->left == node) {
        p->left = nullptr;
    } else {
        p->right = nullptr;
    }
    for (Node* n = p; n; n = n->up) Update(n);
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->up = node->prev = node->next = nullptr;
    node->indexed = false;
    --m_size;
}

void CListRowIndex::SetWeight(Node* node, uint32_t weight) {
    if (node->weight == weight) return;
    node->weight = weight;
    // A node outside the index just keeps the weight; Prepare puts it into the sum later.
    if (!node->indexed) return;
    Forget();
    for (Node* n = node; n; n = n->up) Update(n);
}

// The nodes keep stale links; Prepare sets them again when a node comes back.
void CListRowIndex::Clear() {
    // Writes to every node, so the rows that hold them must still exist.
    for (Node* n = First(); n;) {
        Node* next = Next(n);
        n->indexed = false;
        n = next;
    }
    m_root = nullptr;
    m_size = 0;
    Forget();
}

void CListRowIndex::Assign(const std::vector<Node*>& nodes) {
    Clear();
    // A node leaves the stack only when its subtree is complete, so its sum is made then.
    std::vector<Node*> stack;
    Node* prev = nullptr;
    for (Node* node : nodes) {
        Prepare(node);
        node->prev = prev;
        if (prev) prev->next = node;
        prev = node;
        Node* last = nullptr;
        // The stack holds the right edge of the tree so far. Nodes of lower priority leave it and
        // become the new node's left subtree. Priorities 5, 9, 3 make 9 the root, with 5 on its
        // left and 3 on its right.
        while (!stack.empty() && stack.back()->priority < node->priority) {
            last = stack.back();
            stack.pop_back();
            Update(last);
        }
        node->left = last;
        if (last) last->up = node;
        if (!stack.empty()) {
            stack.back()->right = node;
            node->up = stack.back();
        }
        stack.push_back(node);
    }
    m_root = stack.empty() ? nullptr : stack.front();
    // Popping from the deepest node up makes each right child's sum before its parent's.
    while (!stack.empty()) {
        Update(stack.back());
        stack.pop_back();
    }
    m_size = nodes.size();
}

CListRowIndex::Node* CListRowIndex::Find(uint32_t* m) {
    if (*m >= Total()) return nullptr;
    if (m_cursor && *m >= m_cursorStart) {
        Node* node = m_cursor;
        uint32_t start = m_cursorStart;
        for (int step = 0; node && step < kCursorSteps; ++step) {
            // start is never above *m here, so the subtraction can't wrap. A node of weight 0
            // can't match and is passed over. With weights 2, 0, 3, row 3 is found in the third
            // node as its row 1.
            if (*m - start < node->weight) {
                m_cursor = node;
                m_cursorStart = start;
                *m -= start;
                return node;
            }
            start += node->weight;
            node = Next(node);
        }
    }
    Node* node = m_root;
    // base counts the rows before the current subtree; going right adds the left subtree and the
    // node itself.
    uint32_t base = 0;
    while (node) {
        const uint32_t left = SumOf(node->left);
        if (*m < base + left) {
            node = node->left;
        } else if (*m - base - left < node->weight) {
            base += left;
            break;
        } else {
            base += left + node->weight;
            node = node->right;
        }
    }
    if (!node) return nullptr;
    m_cursor = node;
    m_cursorStart = base;
    *m -= base;
    return node;
}
