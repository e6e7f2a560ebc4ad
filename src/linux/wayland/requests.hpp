#pragma once

// Every request parvend sends to the compositor, in one place. The library's
// wl_proxy_marshal_flags is variadic and unchecked: its arguments must follow
// the request's signature in the protocol description exactly (a new_id in
// its place as null, or for bind as the interface's name and version), so
// each call here says which request it makes and with what.

#include "library.hpp"
#include "protocol.hpp"

#include <cstdint>
#include <memory>

namespace linux_clipboard::wayland {

// A request of wl_display whose one argument is the new object.
inline wl_proxy* NewFromDisplay(wl_display* display, uint32_t opcode, const wl_interface* interface)
{
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    return wl_proxy_marshal_flags(proxy, opcode, interface, wl_proxy_get_version(proxy), 0, nullptr);
}

// wl_display.get_registry(new_id wl_registry)
inline wl_proxy* GetRegistry(wl_display* display)
{
    return NewFromDisplay(display, WL_DISPLAY_GET_REGISTRY, &wl_registry_interface);
}

// wl_display.sync(new_id wl_callback)
inline wl_proxy* Sync(wl_display* display) { return NewFromDisplay(display, WL_DISPLAY_SYNC, &wl_callback_interface); }

// wl_registry.bind(uint name, new_id of any interface): an untyped new_id
// goes on the wire as the interface's name, its version and the id.
inline wl_proxy* BindGlobal(wl_proxy* registry, uint32_t name, const wl_interface* interface, uint32_t version)
{
    return wl_proxy_marshal_flags(
        registry, WL_REGISTRY_BIND, interface, version, 0, name, interface->name, version, nullptr);
}

// <manager>.get_data_device(new_id <device>, object wl_seat)
inline wl_proxy* GetDataDevice(wl_proxy* manager, const Protocol& protocol, wl_proxy* seat)
{
    return wl_proxy_marshal_flags(
        manager, kManagerGetDataDevice, protocol.device, wl_proxy_get_version(manager), 0, nullptr, seat);
}

// <offer>.receive(string mime_type, fd fd): the library sends a copy of the
// descriptor, which the caller still owns.
inline void ReceiveOffer(wl_proxy* offer, const char* mime_type, int fd)
{
    wl_proxy_marshal_flags(offer, kOfferReceive, nullptr, wl_proxy_get_version(offer), 0, mime_type, fd);
}

// <object>.destroy(), a destructor request without arguments: the library
// frees the proxy with it.
inline void DestroyRequest(wl_proxy* proxy, uint32_t opcode)
{
    wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

// The objects that one of those destroy requests ends.
template <uint32_t opcode>
struct RequestDeleter {
    void operator()(wl_proxy* proxy) const { DestroyRequest(proxy, opcode); }
};
template <uint32_t opcode>
using Object = std::unique_ptr<wl_proxy, RequestDeleter<opcode>>;

} // namespace linux_clipboard::wayland
