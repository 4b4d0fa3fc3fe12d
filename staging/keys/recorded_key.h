#pragma once
// A key as it stood before the launcher changed it, in the one form every recorded key takes: the
// IDE's keys and the keys the registrations write alike. Read whole through the registry functions,
// kept in the run's record, and put back through them: removed where it was absent, written back
// with every subkey, value name, type and data where it was there, and read again before anything
// counts as back. No registry file carries it, so a name with a line break stays a name, and the
// keys of the other view of 64-bit Windows come back the same way.
#include <string>
#include <string_view>

#include "host/host.h"
#include "staging/keys/key_tree.h"
#include "staging/keys/machine_key.h"

namespace vantrel {

struct RecordedKey {
    MachineKey key;
    bool present = false;
    KeyTree tree;  // what it held, sorted by name
};

enum class Recording {
    Whole,
    // Some name or text is not in the ANSI code page: written back through the 8-bit functions, or
    // by an 8-bit registry file, it would come back changed.
    NotInCodePage,
    // Some part of it cannot be read (a subkey the system keeps from us): it could not come back.
    Unreadable,
};

// The key as it stands now.
Recording recordKey(Host& host, const MachineKey& key, RecordedKey& recorded);

// Whether the key holds now what it held: the same subkeys, value names, types and data, or absent
// again. A string that was stored without its closing zero comes back from an import with one;
// both read the same to every program, so only the text counts.
bool readsAsRecorded(Host& host, const RecordedKey& recorded);

// Put back through the registry functions and read again; true once it reads as recorded. A key
// that reads so already is left alone (its access list stays, and one a program without
// administrator rights may not write counts as back); one that was absent is always removed, as one
// that cannot be read may still be there.
bool putKeyBack(Host& host, const RecordedKey& recorded);

// As a run's record keeps it, and back; false for text of another form.
void appendRecordedKey(std::string& out, const RecordedKey& recorded);
bool takeRecordedKey(std::string_view& in, RecordedKey& recorded);
std::string serialized(const RecordedKey& recorded);
bool deserialized(std::string_view text, RecordedKey& recorded);

// Such as HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...}: the key's root and path, as the
// record keeps them, and back.
void appendMachineKey(std::string& out, const MachineKey& key);
bool takeMachineKey(std::string_view& in, MachineKey& key);

}  // namespace vantrel
