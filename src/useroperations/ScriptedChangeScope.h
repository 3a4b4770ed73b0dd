#pragma once

// Marks the library changes a script asks for while its call runs (GUI thread only), so that a
// window can tell a person of a change they did not make themselves.
class ScriptedChangeScope final {
public:
    ScriptedChangeScope();
    ~ScriptedChangeScope();
    ScriptedChangeScope(const ScriptedChangeScope&) = delete;
    ScriptedChangeScope& operator=(const ScriptedChangeScope&) = delete;

    // Whether a script's call is running.
    static bool isActive();
};
