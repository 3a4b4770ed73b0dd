#pragma once

// Adopted by the library objects that fill themselves from their feed's default values (items and
// their extension attribute objects) when they are created.
class NVLDefaultValuesHandling {
public:
    virtual void populateWithDefaultValues() = 0;

protected:
    ~NVLDefaultValuesHandling() = default;
};
