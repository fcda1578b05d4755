#include "net/detectIPphp.h"

#include "app/FormConsole.h"

void DetecterIP(FormConsole& console) {
    console.window().setPointer(MousePointer::Hourglass);
    IPActu.clear();
    FetchResult result = console.internet().fetchCheckPage(UrlIP);
    if (result.ok) {
        IPActu = std::move(result.body);
    } else {
        // A page that cannot be reached, or that answers anything but one
        // address, is the HTTP-error state.
        console.FlagErreurHttp = 1;
        console.affiche();
    }
    console.window().setPointer(MousePointer::Default);
}
