#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CStdListRow;

// A row's place in its container's row index.
struct ListRowIndexNode {
    ListRowIndexNode* left = nullptr;
    ListRowIndexNode* right = nullptr;
    ListRowIndexNode* up = nullptr;
    // The neighbours in member order, so that a walk in order steps in constant time.
    ListRowIndexNode* prev = nullptr;
    ListRowIndexNode* next = nullptr;
    CStdListRow* row = nullptr;
    uint32_t priority = 0;
    uint32_t weight = 0;  // the list rows the member shows
    uint32_t sum = 0;     // the weights of the subtree
    bool indexed = false;
};

// The member rows of one container in member order, each weighed by the list rows it shows:
// a balanced tree (a treap) that finds the member holding a list row, and takes an insert, a
// removal or a change of weight in O(log n), so nothing is made again after a change. The
// nodes live in the rows; the index only links them.
class CListRowIndex {
  public:
    using Node = ListRowIndexNode;

    size_t Size() const { return m_size; }
    uint32_t Total() const { return m_root ? m_root->sum : 0; }
    Node* First() const;
    static Node* Next(const Node* node) { return node->next; }

    // before null: at the end.
    void InsertBefore(Node* node, Node* before);
    void PushFront(Node* node);
    void Erase(Node* node);
    void SetWeight(Node* node, uint32_t weight);
    // Forgets every node.
    void Clear();
    // Makes the index hold these nodes in this order, in O(n).
    void Assign(const std::vector<Node*>& nodes);

    // The node that holds list row *m (counted from the first member's first row), *m then
    // counted from that node's first row; null past the end. Consecutive rows are found by
    // stepping on from the last answer.
    Node* Find(uint32_t* m);

    // Inserts a node where the members are ordered by after(a, b) (true when a is shown after
    // b), a strict order under which the members are sorted already.
    template <class After>
    void InsertSorted(Node* node, After&& after);

  private:
    static uint32_t SumOf(const Node* n) { return n ? n->sum : 0; }
    static void Update(Node* n) { n->sum = SumOf(n->left) + n->weight + SumOf(n->right); }
    uint32_t NextPriority();
    void Prepare(Node* node);
    // Hangs a new leaf between its neighbours, then rotates it up to its place and mends the
    // sums above it.
    void Hang(Node* node, Node* parent, bool asLeft);
    void Rotate(Node* child);
    void Forget() { m_cursor = nullptr; }

    Node* m_root = nullptr;
    size_t m_size = 0;
    uint32_t m_seed = 0x9E3779B9;
    Node* m_cursor = nullptr;  // the last node Find answered
    uint32_t m_cursorStart = 0;
};

template <class After>
void CListRowIndex::InsertSorted(Node* node, After&& after) {
    Prepare(node);
    if (!m_root) {
        Hang(node, nullptr, false);
        return;
    }
    Node* at = m_root;
    for (;;) {
        const bool right = after(node->row, at->row);
        Node* next = right ? at->right : at->left;
        if (!next) {
            Hang(node, at, !right);
            return;
        }
        at = next;
    }
}
