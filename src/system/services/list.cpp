/*
 * Maintains doubly linked lists bounded by sentinels by relinking neighbour pointers only. Callers
 * own every node.
 */
#include "system/services/list.h"

int InitHandleList(HandleListNode* head, HandleListNode* tail) {
    *head = HandleListNode{-1, nullptr, nullptr, tail};
    *tail = HandleListNode{-1, nullptr, head, nullptr};
    return 0;
}

int AddHandleListNode(HandleListNode* after, HandleListNode* node, int id, void* data) {
    node->Id = id;
    node->Data = data;
    node->Previous = after;
    // The old successor must be read here, before after->Next is overwritten two lines below.
    node->Next = after->Next;
    after->Next->Previous = node;
    after->Next = node;
    return 0;
}

int RemoveHandleListNode(HandleListNode* node) {
    node->Previous->Next = node->Next;
    node->Next->Previous = node->Previous;
    return 0;
}
