#pragma once

#include <cstddef>

// Holds key material in one private page: locked in RAM where the kernel allows,
// left out of core dumps, zeroed in forked children, and wiped on every change.
// Not copyable; pass it by reference.
class SecureKey
{
public:
    static constexpr int kCapacity = 64;

    SecureKey();
    ~SecureKey();
    SecureKey(const SecureKey&) = delete;
    SecureKey& operator=(const SecureKey&) = delete;

    // Replaces the contents; false (and empty) when length exceeds the capacity.
    bool assign(const void* bytes, int length);
    // Prepares the key to be written in place; the returned page is zeroed.
    unsigned char* resize(int length);
    void clear();

    const unsigned char* data() const { return region; }
    int size() const { return length; }
    bool isEmpty() const { return length == 0; }
    // Whether mlock of the page succeeded.
    bool isLocked() const { return locked; }

private:
    unsigned char* region = nullptr;
    std::size_t regionLength = 0;
    int length = 0;
    bool locked = false;
};
