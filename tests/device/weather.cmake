# Tests of the outdoor weather model (against the stand-in server over loopback), the outdoor
# gauge and the weather panel. The panel and gauge pictures go to weather-png/ in this folder.
nb_add_test(test_device_weather
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TWWeatherDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WeatherViewsTest.cpp
  LIBS nb_device_weather sim_server kit_render
)
target_compile_definitions(test_device_weather PRIVATE
  WEATHER_PNG_DIR="${CMAKE_CURRENT_BINARY_DIR}/weather-png")
