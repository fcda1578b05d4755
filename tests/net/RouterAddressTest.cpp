// SPDX-License-Identifier: GPL-3.0-or-later
// What the router's answers and announcements are taken to say. The routers
// themselves (miniupnpd, the tests' own responders) are in tests/netns/router.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/RouterAddress.h"

namespace {

const char* kRouteHead =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(RouterAddress, TheDefaultGatewayOfTheLowestMetricIsTaken) {
    struct Row {
        const char* name;
        std::string routes;
        const char* gateway;  // nullptr: none
        const char* interface;
    };
    const std::vector<Row> rows = {
        {"one default route",
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "192.0.2.1", "eth0"},
        {"the lower metric wins",
         "wlan0\t00000000\t016433C6\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "192.0.2.1", "eth0"},
        {"a route that is down is passed over",
         "eth0\t00000000\t010200C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"a default route without a gateway (a point-to-point link)",
         "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"a route to a network only",
         "eth0\t000200C0\t010200C0\t0003\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", nullptr, nullptr},
        {"a line cut short", "eth0\t00000000\t010200C0\t0003\n", nullptr, nullptr},
        {"a gateway of the wrong width",
         "eth0\t00000000\t10200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"no routes at all", "", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = ParseDefaultGateway(kRouteHead + row.routes);
        if (row.gateway == nullptr) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->address, row.gateway);
        EXPECT_EQ(found->interface, row.interface);
    }
}

TEST(RouterAddress, OnlyAWellFormedNatPmpAddressPacketIsRead) {
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* address;  // nullptr: refused
        unsigned result;
    };
    const std::vector<Row> rows = {
        {"an announcement", {0, 128, 0, 0, 0, 0, 0x10, 0, 203, 0, 113, 9}, "203.0.113.9", 0},
        {"a failure says its code", {0, 128, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0}, "0.0.0.0", 3},
        {"cut short", {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113}, nullptr, 0},
        {"one byte too many", {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 9, 0}, nullptr, 0},
        {"another version", {1, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 9}, nullptr, 0},
        {"a request, not an answer", {0, 0, 0, 0, 0, 0, 0, 1, 203, 0, 113, 9}, nullptr, 0},
        {"a mapping's answer", {0, 129, 0, 0, 0, 0, 0, 1, 203, 0, 113, 9}, nullptr, 0},
        {"nothing", {}, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto packet = ParseNatPmpAddressPacket(row.bytes.data(), row.bytes.size());
        if (row.address == nullptr) {
            EXPECT_FALSE(packet.has_value());
            continue;
        }
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->address, row.address);
        EXPECT_EQ(packet->result, row.result);
    }
}

std::string Soap(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>\r\n";
}

TEST(RouterAddress, TheSoapAnswerGivesTheAddressOrSaysWhyNot) {
    struct Row {
        const char* name;
        std::string body;
        const char* address;  // nullptr: refused
        const char* cause;    // part of the cause
    };
    const std::vector<Row> rows = {
        {"an answer",
         Soap("<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:"
              "WANIPConnection:1\"><NewExternalIPAddress>203.0.113.9</NewExternalIPAddress>"
              "</u:GetExternalIPAddressResponse>"),
         "203.0.113.9", ""},
        {"blanks around the address",
         Soap("<u:R><NewExternalIPAddress>\r\n 203.0.113.9 \t</NewExternalIPAddress></u:R>"),
         "203.0.113.9", ""},
        {"no address of its own", Soap("<u:R><NewExternalIPAddress></NewExternalIPAddress></u:R>"),
         "0.0.0.0", ""},
        {"a UPnP error",
         Soap("<s:Fault><faultcode>s:Client</faultcode><detail><UPnPError><errorCode>501"
              "</errorCode><errorDescription>Action Failed</errorDescription></UPnPError>"
              "</detail></s:Fault>"),
         nullptr, "UPnP error 501 \"Action Failed\""},
        {"no address element", Soap("<u:R><Other>1</Other></u:R>"), nullptr, "carries no address"},
        {"not an address", Soap("<u:R><NewExternalIPAddress>a.b.c.d</NewExternalIPAddress></u:R>"),
         nullptr, "\"a.b.c.d\" is no IPv4 address"},
        {"an IPv6 address",
         Soap("<u:R><NewExternalIPAddress>2001:db8::1</NewExternalIPAddress></u:R>"), nullptr,
         "is no IPv4 address"},
        {"cut short", "<s:Envelope><s:Body><u:R><NewExternalIPAddress>203.0.113.", nullptr,
         "carries no address"},
        {"control bytes",
         Soap("<u:R><NewExternalIPAddress>203.0.113.9\x01\x1b[2J</NewExternalIPAddress></u:R>"),
         nullptr, "\\x1B"},
        {"empty", "", nullptr, "empty"},
        {"not XML", "HTTP/1.1 200 OK garbage <<<>>> \xff\xfe", nullptr, "carries no address"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string cause;
        const auto address = ParseExternalAddressAnswer(row.body, &cause);
        if (row.address == nullptr) {
            EXPECT_FALSE(address.has_value());
            EXPECT_NE(cause.find(row.cause), std::string::npos) << cause;
            continue;
        }
        ASSERT_TRUE(address.has_value()) << cause;
        EXPECT_EQ(*address, row.address);
    }
    // A value longer than the parser keeps is cut, and then no address.
    std::string cause;
    EXPECT_FALSE(ParseExternalAddressAnswer(
                     Soap("<u:R><NewExternalIPAddress>203.0.113.9" + std::string(100000, ' ') +
                          "1</NewExternalIPAddress></u:R>"),
                     &cause)
                     .has_value());
}

TEST(RouterAddress, AnSsdpAnswerGivesItsLocation) {
    struct Row {
        const char* name;
        const char* datagram;
        const char* location;
    };
    const Row rows[] = {
        {"an answer",
         "HTTP/1.1 200 OK\r\nST: x\r\nLOCATION: http://192.0.2.1:5000/rootDesc.xml\r\n\r\n",
         "http://192.0.2.1:5000/rootDesc.xml"},
        {"any letter case, no blank", "HTTP/1.1 200 OK\r\nLocation:http://192.0.2.1/d.xml \r\n\r\n",
         "http://192.0.2.1/d.xml"},
        {"a search, not an answer",
         "M-SEARCH * HTTP/1.1\r\nLOCATION: http://192.0.2.1/d.xml\r\n\r\n", ""},
        {"a notification, not an answer",
         "NOTIFY * HTTP/1.1\r\nLOCATION: http://192.0.2.1/d.xml\r\n\r\n", ""},
        {"no location", "HTTP/1.1 200 OK\r\nST: x\r\n\r\n", ""},
        {"a header that only begins the same",
         "HTTP/1.1 200 OK\r\nLOCATIONS: http://192.0.2.1/d.xml\r\n\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseSsdpLocation(row.datagram), row.location);
    }
}

TEST(RouterAddress, OnlyPlainHttpOnTheGatewayItselfIsOnTheGateway) {
    struct Row {
        const char* url;
        bool on;
    };
    const Row rows[] = {
        {"http://192.0.2.1:5000/ctl/IPConn", true},
        {"http://192.0.2.1/ctl", true},
        {"http://192.0.2.3:5000/ctl/IPConn", false},
        {"http://192.0.2.10/ctl", false},
        {"https://192.0.2.1/ctl", false},
        {"http://user@192.0.2.1/ctl", false},
        {"http://router.test/ctl", false},
        {"file:///etc/passwd", false},
        {"/ctl/IPConn", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(UrlOnHost(row.url, "192.0.2.1"), row.on);
    }
}

std::string Description(const std::string& services, const std::string& urlBase = "") {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + urlBase +
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
           "</deviceType><deviceList><device><deviceType>urn:schemas-upnp-org:device:"
           "WANDevice:1</deviceType><deviceList><device><deviceType>urn:schemas-upnp-org:"
           "device:WANConnectionDevice:1</deviceType><serviceList>" +
           services + "</serviceList></device></deviceList></device></deviceList></device></root>";
}

std::string Service(const std::string& type, const std::string& control, const std::string& event) {
    return "<service><serviceType>urn:schemas-upnp-org:service:" + type +
           "</serviceType><controlURL>" + control + "</controlURL><eventSubURL>" + event +
           "</eventSubURL></service>";
}

TEST(RouterAddress, TheDescriptionGivesTheWanConnectionsUrls) {
    struct Row {
        const char* name;
        std::string xml;
        const char* type;  // nullptr: none found
        const char* control;
        const char* event;
    };
    const char* url = "http://192.0.2.1:5000/rootDesc.xml";
    const std::vector<Row> rows = {
        {"relative URLs", Description(Service("WANIPConnection:1", "/ctl/IPConn", "/evt/IPConn")),
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://192.0.2.1:5000/ctl/IPConn",
         "http://192.0.2.1:5000/evt/IPConn"},
        {"version 2 keeps its name for the calls",
         Description(Service("WANIPConnection:2", "/ctl/IPConn", "/evt/IPConn")),
         "urn:schemas-upnp-org:service:WANIPConnection:2", "http://192.0.2.1:5000/ctl/IPConn",
         "http://192.0.2.1:5000/evt/IPConn"},
        {"a PPP connection", Description(Service("WANPPPConnection:1", "ctl/ppp", "evt/ppp")),
         "urn:schemas-upnp-org:service:WANPPPConnection:1", "http://192.0.2.1:5000/ctl/ppp",
         "http://192.0.2.1:5000/evt/ppp"},
        {"a URL base of its own",
         Description(Service("WANIPConnection:1", "/c", "/e"),
                     "<URLBase>http://192.0.2.1:49000/</URLBase>"),
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://192.0.2.1:49000/c",
         "http://192.0.2.1:49000/e"},
        {"absolute URLs elsewhere stay as they are (and are refused later)",
         Description(Service("WANIPConnection:1", "http://192.0.2.3/c", "http://192.0.2.3/e")),
         "urn:schemas-upnp-org:service:WANIPConnection:1", "http://192.0.2.3/c",
         "http://192.0.2.3/e"},
        {"no WAN connection", Description(Service("Layer3Forwarding:1", "/c", "/e")), nullptr,
         nullptr, nullptr},
        {"no control URL", Description(Service("WANIPConnection:1", "", "/e")), nullptr, nullptr,
         nullptr},
        {"not XML", "\xff\xfe<<<", nullptr, nullptr, nullptr},
        {"empty", "", nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto service = ParseIgdDescription(row.xml, url);
        if (row.type == nullptr) {
            EXPECT_FALSE(service.has_value());
            continue;
        }
        ASSERT_TRUE(service.has_value());
        EXPECT_EQ(service->serviceType, row.type);
        EXPECT_EQ(service->controlUrl, row.control);
        EXPECT_EQ(service->eventUrl, row.event);
    }
}

std::string Notify(const std::string& headers, const std::string& body) {
    return "NOTIFY / HTTP/1.1\r\nHOST: 192.0.2.2:40000\r\nCONTENT-TYPE: text/xml\r\n" + headers +
           "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kEvent =
    "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">"
    "<e:property><ExternalIPAddress>203.0.113.10</ExternalIPAddress></e:property>"
    "</e:propertyset>";
const std::string kEventHeaders =
    "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:1\r\nSEQ: 4\r\n";

TEST(RouterAddress, AGenaNotifyIsReadWholeOrRefused) {
    using State = GenaNotify::State;
    struct Row {
        const char* name;
        std::string request;
        State state;
        const char* address;
    };
    const std::string whole = Notify(kEventHeaders, kEvent);
    const std::vector<Row> rows = {
        {"an event", whole, State::Complete, "203.0.113.10"},
        {"the head so far", whole.substr(0, 40), State::Incomplete, ""},
        {"the first bytes", "NOT", State::Incomplete, ""},
        {"the body so far", whole.substr(0, whole.size() - 10), State::Incomplete, ""},
        {"another variable",
         Notify(kEventHeaders,
                "<e:propertyset><e:property><ConnectionStatus>Connected"
                "</ConnectionStatus></e:property></e:propertyset>"),
         State::Complete, ""},
        {"not an address",
         Notify(kEventHeaders,
                "<e:propertyset><e:property><ExternalIPAddress>x"
                "</ExternalIPAddress></e:property></e:propertyset>"),
         State::Complete, ""},
        {"another method", "GET / HTTP/1.1\r\n\r\n", State::Bad, ""},
        {"another method so far", "GET /", State::Bad, ""},
        {"not an event", Notify("NT: upnp:event\r\nNTS: ssdp:alive\r\nSID: uuid:1\r\n", kEvent),
         State::Bad, ""},
        {"chunked",
         "NOTIFY / HTTP/1.1\r\n" + kEventHeaders + "Transfer-Encoding: chunked\r\n\r\n5\r\n",
         State::Bad, ""},
        {"no length", "NOTIFY / HTTP/1.1\r\n" + kEventHeaders + "\r\n" + kEvent, State::Bad, ""},
        {"a length beyond the bound",
         "NOTIFY / HTTP/1.1\r\n" + kEventHeaders + "CONTENT-LENGTH: 999999\r\n\r\n", State::Bad,
         ""},
        {"a length that is no number",
         "NOTIFY / HTTP/1.1\r\n" + kEventHeaders + "CONTENT-LENGTH: -1\r\n\r\n", State::Bad, ""},
        {"a head that never ends", "NOTIFY / HTTP/1.1\r\n" + std::string(20000, 'a'), State::Bad,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GenaNotify notify = ParseGenaNotify(row.request);
        EXPECT_EQ(notify.state, row.state) << notify.cause;
        if (row.state == State::Complete) {
            EXPECT_EQ(notify.externalAddress, row.address);
            EXPECT_EQ(notify.sid, "uuid:1");
            ASSERT_TRUE(notify.seq.has_value());
            EXPECT_EQ(*notify.seq, 4u);
        }
    }
}

TEST(RouterAddress, TheVerdictSaysWhoSaidWhat) {
    RouterAnswer answer;
    answer.address = "203.0.113.9";
    answer.protocol = RouterProtocol::UpnpIgd;
    answer.gateway = "192.168.1.1";
    EXPECT_EQ(answer.verdict(), "router: UPnP-IGD at 192.168.1.1 says 203.0.113.9");
    answer.address.clear();
    answer.cause = kRouterNotPublicCause;
    EXPECT_EQ(answer.verdict(),
              "router: the router's own address is not public: another router or the "
              "provider's NAT is in between; use the check page");
}

}  // namespace
