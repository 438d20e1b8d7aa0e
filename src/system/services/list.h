// A doubly linked list of nodes embedded in the records they stand for,
// between a head and a tail sentinel (id -1, data null). Nothing here
// allocates or checks its arguments.
#pragma once

struct HandleListNode {
    int Id;
    void* Data;
    HandleListNode* Previous;
    HandleListNode* Next;
};

struct HandleList {
    HandleListNode Head;
    HandleListNode Tail;
};

int InitHandleList(HandleListNode* head, HandleListNode* tail);
// Links `node` right after `after` (which must not be the tail); a list fed
// at its head therefore runs newest first.
int AddHandleListNode(HandleListNode* after, HandleListNode* node, int id, void* data);
// Links the node's neighbours to each other; the node's own links stay.
int RemoveHandleListNode(HandleListNode* node);
