# The server client, its request texts, the reachability probe and the network probe, tested
# against the stand-in server over loopback.
nb_add_test(test_app_net
  SOURCES
    NBRequestTest.cpp
    RZReachabilityManagerTest.cpp
    ToolsNetworkTest.cpp
    TWNetWorkTest.cpp
  LIBS nb_app_net sim_server PkgConfig::HTTPLIB
)
