#pragma once

// The switches of a profile that its request filter and its pages read on
// every request and navigation. The profile owns them and changes them only
// on the GUI thread, in apply().
struct ProfileFlags
{
    bool filterOn = true;
    bool ephemeral = false;
    bool disk = false;
    bool extensionsActive = false;
    bool httpsOnly = false;
    // Element hiding from the rule lists; it applies only while filterOn.
    bool hideElements = false;
};
