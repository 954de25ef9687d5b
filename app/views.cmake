# View helpers, drawing operations, the rotating round view and the first-run guide.
add_library(nb_app_views STATIC
  RotatingRoundView.cpp
  Tools+Views.cpp
  TWTextField.cpp
  UIButton+Additions.cpp
  UILabel+TextFont.cpp
  UIView+QJQuartz.cpp
  UserGuideViewController.cpp
)
# Tools::getColor, which the placeholder colour uses, lives with the store's utilities.
target_link_libraries(nb_app_views PUBLIC nb_app_base nb_app_store kit_ui kit_render)
target_link_libraries(nb_app INTERFACE nb_app_views)
