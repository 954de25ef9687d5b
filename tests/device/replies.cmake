# Tests of the dashboard's reply parser and in-car figures.
