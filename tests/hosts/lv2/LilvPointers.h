#pragma once

#include <lilv/lilv.h>

#include <memory>

/** Owning pointers for the lilv objects the host creates. */
struct LilvNodeDeleter
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

struct LilvNodesDeleter
{
    void operator() (LilvNodes* nodes) const noexcept { lilv_nodes_free (nodes); }
};

struct LilvStateDeleter
{
    void operator() (LilvState* state) const noexcept { lilv_state_free (state); }
};

using LilvNodePtr = std::unique_ptr<LilvNode, LilvNodeDeleter>;
using LilvNodesPtr = std::unique_ptr<LilvNodes, LilvNodesDeleter>;
using LilvStatePtr = std::unique_ptr<LilvState, LilvStateDeleter>;
