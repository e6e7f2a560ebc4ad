#pragma once

// The two data-control protocols as one: the standard ext_data_control_v1
// and wlroots' zwlr_data_control_v1 have the same requests, events and
// argument types, so one path drives both, with the interface descriptions
// of the one bound. The opcodes and listener layouts below have neutral
// names; the assertions check that both protocols agree on them.

#include "ext-data-control-client-protocol.h"
#include "library.hpp"
#include "wlr-data-control-client-protocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace linux_clipboard::wayland {

struct Protocol {
    const char* manager_name;
    const wl_interface* manager;
    const wl_interface* device;
};
inline const Protocol kExtProtocol{
    "ext_data_control_manager_v1", &ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface};
inline const Protocol kWlrProtocol{
    "zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface};

constexpr uint32_t kManagerGetDataDevice = EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr uint32_t kManagerDestroy = EXT_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr uint32_t kDeviceDestroy = EXT_DATA_CONTROL_DEVICE_V1_DESTROY;
constexpr uint32_t kOfferReceive = EXT_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr uint32_t kOfferDestroy = EXT_DATA_CONTROL_OFFER_V1_DESTROY;
static_assert(kManagerGetDataDevice == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(kManagerDestroy == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(kDeviceDestroy == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(kOfferReceive == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(kOfferDestroy == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

// The objects of either protocol are handled as plain proxies, with one
// listener table for both: each member must sit where the other protocol's
// does.
using DeviceListener = ext_data_control_device_v1_listener;
using OfferListener = ext_data_control_offer_v1_listener;
using WlrDeviceListener = zwlr_data_control_device_v1_listener;
static_assert(sizeof(DeviceListener) == sizeof(WlrDeviceListener));
static_assert(offsetof(DeviceListener, data_offer) == offsetof(WlrDeviceListener, data_offer));
static_assert(offsetof(DeviceListener, selection) == offsetof(WlrDeviceListener, selection));
static_assert(offsetof(DeviceListener, finished) == offsetof(WlrDeviceListener, finished));
static_assert(offsetof(DeviceListener, primary_selection) == offsetof(WlrDeviceListener, primary_selection));
static_assert(sizeof(OfferListener) == sizeof(zwlr_data_control_offer_v1_listener));
static_assert(offsetof(OfferListener, offer) == offsetof(zwlr_data_control_offer_v1_listener, offer));

// For the proxies that have no destroy request (the registry, the seat, a
// callback).
struct ProxyDeleter {
    void operator()(wl_proxy* proxy) const { wl_proxy_destroy(proxy); }
};
using Proxy = std::unique_ptr<wl_proxy, ProxyDeleter>;

template <typename Listener>
void AddListener(wl_proxy* proxy, const Listener& listener, void* data)
{
    // The library reads the table as an array of function pointers.
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)()>(const_cast<Listener*>(&listener)), data);
}

} // namespace linux_clipboard::wayland
