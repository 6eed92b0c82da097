/* Intrusive circular doubly-linked list; nodes start with PJ_DECL_LIST_MEMBER. */
#ifndef __PJ_LIST_H__
#define __PJ_LIST_H__

#include <pj/types.h>

PJ_BEGIN_DECL

struct pj_list {
    PJ_DECL_LIST_MEMBER(void);
};
typedef struct pj_list pj_list;

#define PJ_LIST_NODE_(n) ((pj_list*)(n))

PJ_INLINE(void) pj_list_init(pj_list_type *node)
{
    PJ_LIST_NODE_(node)->next = node;
    PJ_LIST_NODE_(node)->prev = node;
}

PJ_INLINE(int) pj_list_empty(const pj_list_type *node)
{
    return ((const pj_list*)node)->next == node;
}

PJ_INLINE(void) pj_list_link_node_(pj_list_type *prev, pj_list_type *next)
{
    PJ_LIST_NODE_(prev)->next = next;
    PJ_LIST_NODE_(next)->prev = prev;
}

/* Insert node after pos. */
PJ_INLINE(void) pj_list_insert_after(pj_list_type *pos, pj_list_type *node)
{
    PJ_LIST_NODE_(node)->prev = pos;
    PJ_LIST_NODE_(node)->next = PJ_LIST_NODE_(pos)->next;
    PJ_LIST_NODE_(PJ_LIST_NODE_(pos)->next)->prev = node;
    PJ_LIST_NODE_(pos)->next = node;
}

/* Insert node before pos (at the back when pos is the list head). */
PJ_INLINE(void) pj_list_insert_before(pj_list_type *pos, pj_list_type *node)
{
    pj_list_insert_after(PJ_LIST_NODE_(pos)->prev, node);
}

PJ_INLINE(void) pj_list_push_back(pj_list_type *list, pj_list_type *node)
{
    pj_list_insert_before(list, node);
}

PJ_INLINE(void) pj_list_push_front(pj_list_type *list, pj_list_type *node)
{
    pj_list_insert_after(list, node);
}

/* Insert the nodes of the headless chain starting at nodes after pos. */
PJ_INLINE(void) pj_list_insert_nodes_after(pj_list_type *pos, pj_list_type *nodes)
{
    pj_list *last = (pj_list*)PJ_LIST_NODE_(nodes)->prev;
    last->next = PJ_LIST_NODE_(pos)->next;
    PJ_LIST_NODE_(last->next)->prev = last;
    pj_list_link_node_(pos, nodes);
}

PJ_INLINE(void) pj_list_insert_nodes_before(pj_list_type *pos, pj_list_type *nodes)
{
    pj_list_insert_nodes_after(PJ_LIST_NODE_(pos)->prev, nodes);
}

/* Move every node of list2 to the back of list1; list2 becomes empty. */
PJ_INLINE(void) pj_list_merge_last(pj_list_type *list1, pj_list_type *list2)
{
    if (!pj_list_empty(list2)) {
        pj_list_link_node_(PJ_LIST_NODE_(list1)->prev, PJ_LIST_NODE_(list2)->next);
        pj_list_link_node_(PJ_LIST_NODE_(list2)->prev, list1);
        pj_list_init(list2);
    }
}

/* Move every node of list2 to the front of list1; list2 becomes empty. */
PJ_INLINE(void) pj_list_merge_first(pj_list_type *list1, pj_list_type *list2)
{
    if (!pj_list_empty(list2)) {
        pj_list_link_node_(PJ_LIST_NODE_(list2)->prev, PJ_LIST_NODE_(list1)->next);
        pj_list_link_node_(list1, PJ_LIST_NODE_(list2)->next);
        pj_list_init(list2);
    }
}

PJ_INLINE(void) pj_list_erase(pj_list_type *node)
{
    pj_list_link_node_(PJ_LIST_NODE_(node)->prev, PJ_LIST_NODE_(node)->next);
    /* Leave the node self-linked so a second erase is harmless. */
    pj_list_init(node);
}

PJ_INLINE(pj_list_type*) pj_list_find_node(pj_list_type *list, pj_list_type *node)
{
    pj_list *p = (pj_list*)PJ_LIST_NODE_(list)->next;
    while (p != list && p != node)
        p = (pj_list*)p->next;
    return p == node ? p : NULL;
}

/* First node for which comp(value, node) returns 0, or NULL. */
PJ_INLINE(pj_list_type*) pj_list_search(pj_list_type *list, void *value,
                                        int (*comp)(void *value, const pj_list_type *node))
{
    pj_list *p = (pj_list*)PJ_LIST_NODE_(list)->next;
    while (p != list && (*comp)(value, p) != 0)
        p = (pj_list*)p->next;
    return p != list ? p : NULL;
}

PJ_INLINE(pj_size_t) pj_list_size(const pj_list_type *list)
{
    const pj_list *p = (const pj_list*)((const pj_list*)list)->next;
    pj_size_t count = 0;
    while (p != list) {
        ++count;
        p = (const pj_list*)p->next;
    }
    return count;
}

PJ_END_DECL

#endif /* __PJ_LIST_H__ */
