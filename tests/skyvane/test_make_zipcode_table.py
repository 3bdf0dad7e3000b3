"""The rules of tools/make_zipcode_table.py on small made-up files in the two
sources' shapes: what is kept, what is left out, and what stops the tool
rather than go into the table wrongly."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("VELMORA_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "tools"))
import make_zipcode_table as tool  # noqa: E402


def us_line(zipcode, name, state, latitude="40.0", longitude="-90.0"):
    admin = {"": ("", ""), "HI": ("Hawaii", "HI"), "UT": ("Utah", "UT")}.get(state, ("State", state))
    return "\t".join(["US", zipcode, name, admin[0], admin[1], "County", "001", "", "", latitude, longitude, "4"])


def zcta_module(*rows):
    body = ",\n".join(f'  {{"latitude":{la},"longitude":{lo},"zipCode":"{z}"}}' for z, la, lo in rows)
    return f"module.exports = [\n{body}\n]\n"


class ZipcodeTableTool(unittest.TestCase):
    def test_kept_and_left_out(self):
        geonames = tool.geonames_rows("\n".join([
            us_line("84048", "Lehi", "UT", "40.4086", "-111.9308"),
            us_line("09001", "APO AA", ""),
            us_line("96860", "Jbphh", "HI"),
            us_line("96860", "FPO AA", ""),
        ]) + "\n")
        census = tool.census_rows(zcta_module(("00601", 18.180555, -66.749961), ("96910", 13.452852, 144.747191),
                                              ("00802", 18.342939, -64.925102), ("96799", -14.322923, -170.752349),
                                              ("96950", 15.186894, 145.754396), ("62701", 39.8, -89.6)))
        rows = tool.chosen_records(geonames + census)
        self.assertEqual([(r["zipCode"], r["placeName"], r["stateCode"]) for r in rows],
                         [("00601", "", "PR"), ("00802", "", "VI"), ("84048", "Lehi", "UT"), ("96799", "", "AS"),
                          ("96860", "Jbphh", "HI"), ("96910", "", "GU"), ("96950", "", "MP")])
        table = tool.build(geonames + census)
        self.assertEqual((table["count"], table["unnamed"]), (7, 5))

    def test_what_stops_the_tool(self):
        for what, make in [
            ("a state under a military prefix", lambda: tool.geonames_rows(us_line("09001", "Somewhere", "NY"))),
            ("no state and no military name", lambda: tool.geonames_rows(us_line("12345", "Nowhere", ""))),
            ("a territory's code filed as a state's", lambda: tool.geonames_rows(us_line("00601", "Adjuntas", "NY"))),
            ("another country's record", lambda: tool.geonames_rows(us_line("12345", "X", "NY").replace("US", "CA", 1))),
            ("a ZCTA under a military prefix", lambda: tool.census_rows(zcta_module(("09001", 1.0, 1.0)))),
            ("a zipcode of four digits", lambda: tool.census_rows(zcta_module(("0601", 1.0, 1.0)))),
            ("a name outside the alphabet", lambda: tool.build(tool.geonames_rows(us_line("12345", "Ca\u00f1on", "NY")))),
        ]:
            with self.subTest(what):
                with self.assertRaises(tool.TableError):
                    make()


if __name__ == "__main__":
    unittest.main()
