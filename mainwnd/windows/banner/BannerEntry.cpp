// The entry point of the banner library (libtulgo_banner.so), which the client loads at run time.
#include <type_traits>

#include "mainwnd/windows/banner/BannerView.h"

extern "C" Q_DECL_EXPORT CBannerStrip* TulgoMakeBannerStrip(QWidget* parent,
                                                            BannerBrowserFn openInBrowser) {
    return new CBannerView(parent, std::move(openInBrowser));
}

// The client finds the entry point by this name and calls it through this type.
static_assert(std::is_same_v<decltype(&TulgoMakeBannerStrip), MakeBannerStripFn>);
