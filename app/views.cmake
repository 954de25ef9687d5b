# View helpers, drawing operations, the rotating round view, the first-run guide and the server
# client's wait-alert variant (it shows alerts, so it lives with the views).
add_library(nb_app_views STATIC
  RotatingRoundView.cpp
  Tools+Views.cpp
  TWTextField.cpp
  TWNetWork+WaitAlert.cpp
  UIButton+Additions.cpp
  UILabel+TextFont.cpp
  UIView+QJQuartz.cpp
  UserGuideViewController.cpp
)
# Tools::getColor, which the placeholder colour uses, lives with the store's utilities.
target_link_libraries(nb_app_views PUBLIC nb_app_base nb_app_store nb_app_net kit_ui kit_render)
target_link_libraries(nb_app INTERFACE nb_app_views)
