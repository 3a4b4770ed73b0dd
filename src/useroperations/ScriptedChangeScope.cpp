/*
 * Counts the live scopes in one number shared by the process, so nested scopes stay active until
 * the outermost ends.
 */
#include "useroperations/ScriptedChangeScope.h"

namespace {
int& depth()
{
    static int calls = 0;
    return calls;
}
} // namespace

ScriptedChangeScope::ScriptedChangeScope()
{
    ++depth();
}

ScriptedChangeScope::~ScriptedChangeScope()
{
    --depth();
}

bool ScriptedChangeScope::isActive()
{
    return depth() > 0;
}
