# Tests of the dashboard's device session.
