#pragma once

// Why a store could not read or write one of its files. The stores keep the
// last one; the window and the settings page turn it into a message.
enum class StoreError {
    None,
    // A symbolic link (or anything but a regular file of this user) stands where
    // a data file belongs: it is neither followed nor touched.
    Link,
    // The data folder cannot be written: a read-only mount or no permission.
    ReadOnly,
    // Another process held the data lock for longer than a save may wait.
    Busy,
    // The write itself failed, e.g. a full disk.
    WriteFailed,
};
