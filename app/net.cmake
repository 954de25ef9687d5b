# The server client, its request texts, the reachability probe and the network probe of Tools.
add_library(nb_app_net STATIC
  NBRequest.cpp
  RZReachabilityManager.cpp
  TWNetWork.cpp
  Tools+Network.cpp
)
target_link_libraries(nb_app_net PUBLIC nb_app_base kit_net)
target_link_libraries(nb_app INTERFACE nb_app_net)
