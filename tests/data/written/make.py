# The pandas-written fixtures of the data-file tests (pandas 1.5.3): the
# bundled example's survey with its rows unnamed (the default index) and named.
import pandas as pd

survey = pd.read_csv("../../../examples/survey.txt", sep=r"\s+", header=None)
survey.to_csv("survey-pandas.csv")
named = survey.set_axis(["Axis1", "Axis2"], axis=1)
named.index = [f"site{i}" for i in range(1, 13)]
named.to_csv("survey-pandas.tsv", sep="\t")
# With the blocks of the strata tests as a column.
named.assign(block=["A"] * 4 + ["B"] * 4 + ["C"] * 4).to_csv("survey-blocks-pandas.csv")
