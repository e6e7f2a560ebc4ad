#pragma once

// The atoms the X11 backend uses, interned once per session.

#include "library.hpp"
#include "linux/text_types.hpp"

namespace linux_clipboard::x11 {

enum Atom : int {
    kClipboard,
    kIncr,
    kOurProperty,
    kTargets,
    kFirstTextType, // kX11TextTypes, in their order
    kAtomCount = kFirstTextType + kX11TextTypeCount
};

struct Atoms {
    static const char* Name(int atom)
    {
        static const char* const kNames[kFirstTextType] = {"CLIPBOARD", "INCR", "PARVEND_SELECTION", "TARGETS"};
        return atom < kFirstTextType ? kNames[atom] : kX11TextTypes[atom - kFirstTextType].name;
    }

    // The text type that `atom` names, or null when it names none.
    const TextType* TextTypeOf(xcb_atom_t atom) const
    {
        for (int i = 0; i < kX11TextTypeCount; ++i)
            if (atom != XCB_NONE && id[kFirstTextType + i] == atom)
                return &kX11TextTypes[i];
        return nullptr;
    }

    xcb_atom_t operator[](int atom) const { return id[atom]; }

    xcb_atom_t id[kAtomCount] = {};
};

} // namespace linux_clipboard::x11
